import { describe, expect, it, vi } from 'vitest';
import { closeOnEscape, closeOrApply } from './dialog-keys';

function press(key: string) {
  const prevent = vi.fn();
  const stop = vi.fn();
  const event = { key, preventDefault: prevent, stopPropagation: stop } as unknown as KeyboardEvent;
  return { event, prevent, stop };
}

describe('dialog keys', () => {
  it.each([
    ['Escape', 1, 0, true],
    ['Enter', 0, 1, true],
    ['z', 0, 0, false],
  ])('closeOrApply: %s closes %i, applies %i', (key, closes, applies, handled) => {
    const onClose = vi.fn();
    const onApply = vi.fn();
    const { event, prevent, stop } = press(key);
    closeOrApply(event, onClose, onApply);
    expect(onClose).toHaveBeenCalledTimes(closes);
    expect(onApply).toHaveBeenCalledTimes(applies);
    expect(prevent).toHaveBeenCalledTimes(handled ? 1 : 0);
    expect(stop).toHaveBeenCalled();
  });

  it.each([
    ['Escape', 1, true],
    ['Enter', 0, false],
    ['z', 0, false],
  ])('closeOnEscape: %s closes %i', (key, closes, handled) => {
    const onClose = vi.fn();
    const { event, prevent, stop } = press(key);
    closeOnEscape(event, onClose);
    expect(onClose).toHaveBeenCalledTimes(closes);
    expect(prevent).toHaveBeenCalledTimes(handled ? 1 : 0);
    expect(stop).toHaveBeenCalled();
  });
});
