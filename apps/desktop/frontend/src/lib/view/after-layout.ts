// Waiting for the page view to take its place before slower work starts.

/** Waits two display frames and one more turn of the event loop, so the page view is laid out. */
export function afterLayout(): Promise<void> {
  if (typeof requestAnimationFrame === 'undefined') return Promise.resolve();
  return new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))),
  );
}
