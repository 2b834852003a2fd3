import { useEffect, useMemo, useState } from 'react';
import { IDLE, createCallTracker, type CallState } from './callTracker';

/** A control's call state with `run` and `reset`; answers after unmount are dropped. */
export function useCall<T>() {
  const [state, setState] = useState<CallState<T>>(IDLE);
  const tracker = useMemo(() => createCallTracker<T>(setState), []);
  useEffect(() => {
    tracker.setShown(true);
    return () => tracker.setShown(false);
  }, [tracker]);
  return { ...state, run: tracker.run, reset: tracker.reset };
}
