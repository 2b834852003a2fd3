import { useEffect, useState } from 'react';

/** A page or panel controller that knows when its view is shown and when it is left. */
export interface VisitController {
  enter(): unknown;
  leave(): void;
}

/**
 * One controller per visit: made when the view mounts, entered then, left when it unmounts,
 * so its state (the key above all) never outlives the visit.
 */
export function useVisitController<C extends VisitController>(make: () => C): C {
  const [controller] = useState(make);
  useEffect(() => {
    void controller.enter();
    return () => controller.leave();
  }, [controller]);
  return controller;
}
