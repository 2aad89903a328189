// Pages in the viewport ask for their pixels before the pages built only near
// it: the engine renders one page at a time in the order asked, so after a
// jump (to a find's hit, say) the page shown would otherwise wait behind the
// pages around it and stay blank meanwhile.

let inViewFetches = 0;
let waiting: (() => void)[] = [];

/**
 * Runs `fetch` at once for a page in view; for one only near it, once no page
 * in view is still fetching. Pages are built in list order, so the near page
 * above the one in view is built first: it waits a turn of the event loop for
 * the pages built with it to ask.
 */
export async function inTurn<T>(inView: boolean, fetch: () => Promise<T>): Promise<T> {
  if (inView) {
    inViewFetches++;
    try {
      return await fetch();
    } finally {
      if (--inViewFetches === 0) {
        const released = waiting;
        waiting = [];
        for (const release of released) release();
      }
    }
  }
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  while (inViewFetches > 0) await new Promise<void>((resolve) => waiting.push(resolve));
  return fetch();
}
