import { beforeEach, describe, expect, it } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { addRecent, clearRecents, forgetRecent, RECENTS_KEY, recentDocuments } from './recents';
import { baseName, bytesToBase64, relativeTime } from './text';

beforeEach(() => {
  freshStorage();
});

describe('recent documents', () => {
  it.each([
    ['not JSON', '{oops'],
    ['not an array', '{"id":"/a.pdf"}'],
    ['nothing stored', null],
  ])('reads %s as an empty list', (_, stored) => {
    if (stored !== null) localStorage.setItem(RECENTS_KEY, stored);
    expect(recentDocuments()).toEqual([]);
  });

  it('keeps only valid entries, newest first, at most six', () => {
    const entries: unknown[] = [
      { id: '/no-name.pdf', openedAt: 5 },
      { id: 7, name: 'n', openedAt: 5 },
      { id: '/bad-time.pdf', name: 'bad-time.pdf', openedAt: '5' },
      'text',
      null,
    ];
    for (let i = 1; i <= 8; i++) entries.push({ id: `/d${i}.pdf`, name: `d${i}.pdf`, openedAt: i * 10, extra: true });
    localStorage.setItem(RECENTS_KEY, JSON.stringify(entries));
    expect(recentDocuments().map((entry) => entry.id)).toEqual([
      '/d8.pdf',
      '/d7.pdf',
      '/d6.pdf',
      '/d5.pdf',
      '/d4.pdf',
      '/d3.pdf',
    ]);
    expect(recentDocuments()[0]).toEqual({ id: '/d8.pdf', name: 'd8.pdf', openedAt: 80 });
  });

  it('keeps one entry per path, first, with the new time; a seventh path pushes out the oldest', () => {
    for (let i = 1; i <= 6; i++) expect(addRecent(`/d${i}.pdf`, `d${i}.pdf`, i)).toEqual([]);
    addRecent('/d2.pdf', 'd2.pdf', 100);
    let list = recentDocuments();
    expect(list).toHaveLength(6);
    expect(list[0]).toEqual({ id: '/d2.pdf', name: 'd2.pdf', openedAt: 100 });
    expect(list.filter((entry) => entry.id === '/d2.pdf')).toHaveLength(1);

    expect(addRecent('/d7.pdf', 'd7.pdf', 200)).toEqual(['/d1.pdf']);
    list = recentDocuments();
    expect(list.map((entry) => entry.id)).toEqual(['/d7.pdf', '/d2.pdf', '/d6.pdf', '/d5.pdf', '/d4.pdf', '/d3.pdf']);
  });

  it('forgets one entry and clears the list', () => {
    addRecent('/a.pdf', 'a.pdf', 1);
    addRecent('/b.pdf', 'b.pdf', 2);
    forgetRecent('/a.pdf');
    expect(recentDocuments().map((entry) => entry.id)).toEqual(['/b.pdf']);
    clearRecents();
    expect(localStorage.getItem(RECENTS_KEY)).toBeNull();
  });

  it('gives an empty list and drops writes when storage refuses', () => {
    freshStorage(true);
    expect(() => addRecent('/a.pdf', 'a.pdf', 1)).not.toThrow();
    expect(recentDocuments()).toEqual([]);
  });
});

describe('relativeTime', () => {
  const now = 1_000_000_000_000;
  const ago = (seconds: number) => relativeTime(now - seconds * 1000, now);
  it.each([
    [89, 'just now'],
    [-3600, 'just now'],
    [90, '2 minutes ago'],
    [59.5 * 60, 'an hour ago'],
    [3 * 3600, '3 hours ago'],
    [23.5 * 3600, 'yesterday'],
    [3 * 86400, '3 days ago'],
    [6.5 * 86400, 'last week'],
    [20 * 86400, '3 weeks ago'],
    [34.5 * 86400, 'a while ago'],
  ])('%s seconds ago reads "%s"', (seconds, expected) => {
    expect(ago(seconds)).toBe(expected);
  });
});

describe('text helpers', () => {
  it.each([
    ['/home/ann/report.pdf', 'report.pdf'],
    ['C:\\Users\\ann\\report.pdf', 'report.pdf'],
    ['report.pdf', 'report.pdf'],
  ])('baseName(%s)', (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });

  it('encodes large byte arrays as standard Base64', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(bytesToBase64(new Uint8Array([0xfb, 0xff]))).toBe('+/8=');
  });
});
