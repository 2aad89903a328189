import { describe, expect, it } from 'vitest';
import { inTurn } from './fetch-order';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

describe('the order pages ask for their pixels', () => {
  // After a jump the page before the one found is built first, being first in
  // the list, but only the one found is in view.
  it('lets the pages in view ask first, and the pages near them after', async () => {
    const asked: string[] = [];
    const shown = [deferred(), deferred()];
    const near = inTurn(false, async () => void asked.push('near'));
    const first = inTurn(true, async () => {
      asked.push('in view 1');
      await shown[0].promise;
    });
    const second = inTurn(true, async () => {
      asked.push('in view 2');
      await shown[1].promise;
    });
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(asked).toEqual(['in view 1', 'in view 2']);
    shown[0].resolve();
    await first;
    expect(asked).toHaveLength(2);
    shown[1].resolve();
    await Promise.all([second, near]);
    expect(asked).toEqual(['in view 1', 'in view 2', 'near']);
    // With nothing in view fetching, a near page asks at once, and a failed
    // fetch in view does not hold the others back.
    await inTurn(false, async () => void asked.push('near again'));
    await expect(inTurn(true, () => Promise.reject(new Error('gone')))).rejects.toThrow('gone');
    await inTurn(false, async () => void asked.push('after a failure'));
    expect(asked.slice(3)).toEqual(['near again', 'after a failure']);
  });
});
