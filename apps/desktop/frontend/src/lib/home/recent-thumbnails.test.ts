import { beforeEach, describe, expect, it } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { clearThumbnails, getThumbnail, putThumbnail, removeThumbnail, THUMBS_KEY } from './recent-thumbnails';

beforeEach(() => {
  freshStorage();
});

describe('recent thumbnails', () => {
  it('keeps the ten newest pictures', () => {
    for (let i = 1; i <= 12; i++) putThumbnail(`/d${i}.pdf`, `data:image/jpeg;base64,${i}`, i);
    const stored = JSON.parse(localStorage.getItem(THUMBS_KEY)!);
    expect(Object.keys(stored).sort()).toEqual(
      Array.from({ length: 10 }, (_, i) => `/d${i + 3}.pdf`).sort(),
    );
    expect(getThumbnail('/d1.pdf')).toBeUndefined();
    expect(getThumbnail('/d12.pdf')).toBe('data:image/jpeg;base64,12');
  });

  it.each([['[1,2]'], ['42'], ['{broken'], ['null']])('reads %s as no pictures and replaces it on the next write', (stored) => {
    localStorage.setItem(THUMBS_KEY, stored);
    expect(getThumbnail('/a.pdf')).toBeUndefined();
    putThumbnail('/a.pdf', 'data:a', 1);
    expect(JSON.parse(localStorage.getItem(THUMBS_KEY)!)).toEqual({ '/a.pdf': { url: 'data:a', at: 1 } });
  });

  it('drops entries without a text url on write, and removes and clears', () => {
    localStorage.setItem(THUMBS_KEY, JSON.stringify({ '/bad.pdf': { url: 5, at: 9 }, '/ok.pdf': { url: 'data:o', at: 1 } }));
    putThumbnail('/new.pdf', 'data:n', 2);
    expect(Object.keys(JSON.parse(localStorage.getItem(THUMBS_KEY)!))).toEqual(['/new.pdf', '/ok.pdf']);
    removeThumbnail('/ok.pdf');
    expect(getThumbnail('/ok.pdf')).toBeUndefined();
    clearThumbnails();
    expect(localStorage.getItem(THUMBS_KEY)).toBeNull();
  });
});
