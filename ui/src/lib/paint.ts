// Waiting for the page to be drawn. Work that loads the machine (a dozen programs started at
// once) can starve the web view of the processor for a second or more; asked for after the next
// frame, it finds the page already showing what the click changed.

/** A rendering frame is not granted to a hidden page: past this, the wait ends anyway. */
export const PAINT_WAIT_LIMIT_MS = 100;

export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, PAINT_WAIT_LIMIT_MS);
    if (typeof requestAnimationFrame !== 'function') return;
    // The frame callback runs just before the frame is drawn; a task queued from it runs after.
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(limit);
        resolve();
      }, 0),
    );
  });
}
