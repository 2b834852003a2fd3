import { useEffect, useLayoutEffect, useRef } from 'react';
import { listen as backendListen, type EventCallback, type Unlisten } from './transport';

type Listen = <T>(event: string, callback: EventCallback<T>) => Promise<Unlisten>;

/**
 * Subscribes and returns the function that ends the subscription. Subscribing is itself
 * asynchronous: ended before it was confirmed, it is ended the moment it is. Failures to
 * subscribe are ignored; the page then simply gets no events.
 */
export function subscribe<T>(event: string, callback: EventCallback<T>, listen: Listen = backendListen): () => void {
  let ended = false;
  let unlisten: Unlisten | null = null;
  listen<T>(event, callback).then(
    (stop) => {
      if (ended) stop();
      else unlisten = stop;
    },
    () => {},
  );
  return () => {
    ended = true;
    unlisten?.();
    unlisten = null;
  };
}

/** Listens to a backend event for as long as the calling view is shown. */
export function useEvent<T>(event: string, callback: EventCallback<T>): void {
  const latest = useRef(callback);
  useLayoutEffect(() => {
    latest.current = callback;
  });
  useEffect(() => subscribe<T>(event, (payload) => latest.current(payload)), [event]);
}
