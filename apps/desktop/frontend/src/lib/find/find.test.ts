import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerNext, info, openEditor, settle } from '../../test/editor-fixture';
import { openFeatures } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import type { Rect, RedactionCandidate, RedactionScan, SearchHit } from '../bridge/types';
import { pendingDialog } from '../dialogs/dialog-host.svelte';
import { hitCount, noTextWarning, pageRuns, REDACT_FILL_KEY, REDACT_QUESTION, searchedPercent, termsOf } from './find-rules';
import { REDACT_AREA_QUESTION } from './redact-work.svelte';
import { FIRST_SEARCH_PAGES, MAX_HITS, TYPING_DELAY_MS } from './search-work.svelte';

const quad = (y: number): Rect => [72, y, 200, y + 12];

function hit(pageIndex: number, match = 'invoice', lines = 1): SearchHit {
  return {
    pageIndex,
    quads: Array.from({ length: lines }, (_, i) => quad(700 - 20 * i)),
    contextBefore: 'the ',
    contextMatch: match,
    contextAfter: ' total',
  };
}

function candidate(pageIndex: number, category: RedactionCandidate['category'], lines = 1): RedactionCandidate {
  return { ...hit(pageIndex, 'jane@example.com', lines), category };
}

function scanOf(candidates: RedactionCandidate[], pagesWithoutText: number[] = []): RedactionScan {
  return { candidates, pagesWithoutText, pageCount: 3, truncated: false };
}

/** A promise the test settles itself, for answers that arrive late. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => freshStorage());
afterEach(() => vi.useRealTimers());

describe('the find bar', () => {
  it('searches once for what was typed last, after typing rests', async () => {
    const { desk, feature: features, sent } = await openFeatures({
      search_document_cmd: () => ({ hits: [hit(0), hit(2)], truncated: true }),
    });
    vi.useFakeTimers();
    features.search.open();
    expect(desk.open.has('find')).toBe(true);
    features.search.type('inv');
    await vi.advanceTimersByTimeAsync(TYPING_DELAY_MS - 50);
    features.search.type('invoice');
    await vi.advanceTimersByTimeAsync(TYPING_DELAY_MS);
    expect(sent()).toEqual([
      {
        cmd: 'search_document_cmd',
        args: {
          request: {
            handle: desk.doc!.handle,
            query: 'invoice',
            matchCase: false,
            wholeWord: false,
            firstPage: 0,
            pageCount: 3,
            maxHits: 500,
          },
        },
      },
    ]);
    const s = features.search;
    expect([s.hits.length, s.active, s.truncated, s.searched]).toEqual([2, 0, true, true]);
    expect(hitCount(s.hits.length, s.active, s.truncated, s.busy, s.searched)).toBe('1 of 2+');
  });

  it('sends nothing for a blank query or a toggle without a query, and clears the hits', async () => {
    const { feature: features, sent } = await openFeatures({ search_document_cmd: () => ({ hits: [hit(0)], truncated: false }) });
    features.search.open();
    features.search.query = 'invoice';
    await features.search.search();
    expect(features.search.hits).toHaveLength(1);
    features.search.query = '   ';
    await features.search.search();
    features.search.toggleMatchCase();
    await settle();
    expect(sent()).toHaveLength(1);
    expect([features.search.hits, features.search.active, features.search.searched]).toEqual([[], -1, false]);
    expect(features.search.matchCase).toBe(true);
  });

  it('steps around the hits both ways, with Enter searching at once before the first answer', async () => {
    const { feature: features, sent } = await openFeatures({
      search_document_cmd: () => ({ hits: [hit(0), hit(1), hit(2)], truncated: false }),
    });
    vi.useFakeTimers();
    features.search.open();
    features.search.type('invoice');
    features.search.enter(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(TYPING_DELAY_MS);
    expect(sent()).toHaveLength(1); // the timer was cancelled
    const s = features.search;
    s.previous();
    expect(s.active).toBe(2);
    s.next();
    expect(s.active).toBe(0);
    s.select(2);
    s.enter(false);
    expect(s.active).toBe(0);
    s.enter(true);
    expect(s.active).toBe(2);
  });

  it('shows only the latest answer, and none after the bar closed', async () => {
    const first = deferred<unknown>();
    const answers = [() => first.promise, () => ({ hits: [hit(1, 'invoices')], truncated: false })];
    const { desk, feature: features } = await openFeatures({ search_document_cmd: () => answers.shift()!() });
    features.search.open();
    features.search.query = 'invoice';
    const slow = features.search.search();
    features.search.query = 'invoices';
    await features.search.search();
    first.resolve({ hits: [hit(0), hit(1)], truncated: false });
    await slow;
    expect(features.search.hits.map((h) => h.contextMatch)).toEqual(['invoices']);
    expect(features.search.busy).toBe(false);

    const late = deferred<unknown>();
    answers.push(() => late.promise);
    const running = features.search.search();
    features.search.close();
    late.resolve({ hits: [hit(0)], truncated: false });
    await running;
    expect([features.search.hits, features.search.searched, desk.open.has('find')]).toEqual([[], false, false]);
    expect(features.search.query).toBe('invoices');
  });

  it('puts a failure in the banner and searches the new document after an edit', async () => {
    let fail = true;
    const { editor, sent } = await openEditor({
      search_document_cmd: () => {
        if (fail) throw new Error('the page could not be read');
        return { hits: [hit(0)], truncated: false };
      },
      undo_cmd: () => info('/docs/report.pdf'),
    });
    editor.openFind();
    editor.features.search.query = 'invoice';
    await editor.features.search.search();
    expect(editor.desk.error).toContain('the page could not be read');
    expect([editor.features.search.searched, hitCount(0, -1, false, false, true)]).toEqual([true, 'No matches']);

    fail = false;
    editor.desk.tabs[0].doc = { ...editor.desk.doc!, can_undo: true };
    await editor.undo();
    await settle();
    const searches = sent().filter((call) => call.cmd === 'search_document_cmd');
    expect(searches).toHaveLength(2);
    expect((searches[1].args.request as { handle: number }).handle).toBe(editor.desk.doc!.handle);
    expect(editor.features.search.hits).toHaveLength(1);
  });
});

describe('a search through a long document', () => {
  it('shows the first hit as soon as its stretch of pages answers, with progress, up to the cap', async () => {
    const stretches: { first: number; count: number; max: number }[] = [];
    const answers: ReturnType<typeof deferred<unknown>>[] = [];
    const { feature: features } = await openFeatures({
      search_document_cmd: (args) => {
        const request = args.request as { firstPage: number; pageCount: number; maxHits: number };
        stretches.push({ first: request.firstPage, count: request.pageCount, max: request.maxHits });
        const answer = deferred<unknown>();
        answers.push(answer);
        return answer.promise;
      },
    }, [], { pages: 1000 });
    features.search.open();
    features.search.query = 'invoice';
    const running = features.search.search();
    await settle();
    expect(stretches).toEqual([{ first: 0, count: FIRST_SEARCH_PAGES, max: MAX_HITS }]);
    expect([features.search.busy, features.search.pagesSearched, features.search.pageTotal]).toEqual([true, 0, 1000]);

    answers[0].resolve({ hits: [], truncated: false });
    await settle();
    expect(features.search.pagesSearched).toBe(FIRST_SEARCH_PAGES);
    expect(searchedPercent(features.search.pagesSearched, features.search.pageTotal)).toBe(2);
    // The next stretch goes on where the first ended.
    expect(stretches[1].first).toBe(FIRST_SEARCH_PAGES);

    answers[1].resolve({ hits: [hit(stretches[1].first + 1)], truncated: false });
    await settle();
    expect([features.search.hits.length, features.search.active, features.search.busy]).toEqual([1, 0, true]);
    features.search.next();

    // The cap counts the hits already shown; a stretch that reaches it ends the search.
    expect(stretches[2].max).toBe(MAX_HITS - 1);
    answers[2].resolve({ hits: [hit(stretches[2].first), hit(stretches[2].first)], truncated: true });
    await running;
    expect(stretches).toHaveLength(3);
    expect([features.search.hits.length, features.search.truncated, features.search.busy, features.search.searched]).toEqual([
      3,
      true,
      false,
      true,
    ]);
    expect(features.search.active).toBe(0);
  });

  // A one-page document is a stretch of one page that is also the last.
  it.each([1, 777])('covers every page of %i once, in order, when nothing is found', async (pages) => {
    const covered: number[] = [];
    const { feature: features } = await openFeatures({
      search_document_cmd: (args) => {
        const request = args.request as { firstPage: number; pageCount: number };
        for (let page = request.firstPage; page < request.firstPage + request.pageCount; page++) covered.push(page);
        return { hits: [], truncated: false };
      },
    }, [], { pages });
    features.search.open();
    features.search.query = 'nothing here';
    await features.search.search();
    expect(covered).toEqual(Array.from({ length: pages }, (_, page) => page));
    expect(hitCount(0, -1, false, features.search.busy, features.search.searched)).toBe('No matches');
  });
});

describe('find and redact', () => {
  async function scanned(candidates: RedactionCandidate[], extra = {}) {
    const opened = await openEditor({ scan_for_redaction_cmd: () => scanOf(candidates), ...extra });
    opened.editor.changeMode('edit');
    opened.editor.runCommand('findRedact');
    await opened.editor.features.redact.runScan({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
    return opened;
  }

  it('checks every candidate of a scan, previews one on a narrow window, and closes for the find bar', async () => {
    const { editor, sent } = await scanned([candidate(0, 'email'), candidate(2, 'term')]);
    expect(editor.desk.open.has('findRedact')).toBe(true);
    expect(sent()[0].args).toEqual({
      request: { handle: editor.desk.doc!.handle, categories: ['email'], terms: [], matchCase: false, wholeWord: true },
    });
    expect([editor.features.redact.checked, editor.features.redact.active]).toEqual([[true, true], 0]);
    // On a narrow window a picked candidate is shown on the page; Escape first returns to the list.
    editor.desk.setWindowWidth(700);
    editor.features.redact.select(1);
    expect([editor.features.redact.active, editor.features.redact.showOnPage]).toEqual([1, true]);
    editor.features.redact.escape();
    expect([editor.features.redact.showOnPage, editor.desk.open.has('findRedact')]).toEqual([false, true]);
    editor.openFind();
    expect([editor.desk.open.has('findRedact'), editor.features.redact.scan]).toEqual([false, null]);
  });

  it('shows a failed scan in the banner and leaves no candidates', async () => {
    let fail = false;
    const { editor } = await scanned([candidate(0, 'email')], {
      scan_for_redaction_cmd: () => {
        if (fail) throw new Error('the text could not be read');
        return scanOf([candidate(0, 'email')]);
      },
    });
    expect(editor.features.redact.scan?.candidates).toHaveLength(1);
    fail = true;
    await editor.features.redact.runScan({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
    expect([editor.desk.error, editor.features.redact.scan, editor.features.redact.active, editor.features.redact.scanning]).toEqual([
      'the text could not be read',
      null,
      -1,
      false,
    ]);
    expect(editor.desk.running.has('scanning')).toBe(false);
  });

  it('sends one area per line of every checked candidate, in the chosen fill, and reports the check', async () => {
    let areasSent: unknown = null;
    const { editor } = await scanned([candidate(0, 'email', 2), candidate(1, 'phone'), candidate(2, 'term', 2)], {
      redact_areas_cmd: (args: Record<string, unknown>) => {
        areasSent = args.request;
        return { redacted: 4, stillReadable: [], document: info('/docs/report.pdf', 3, { can_undo: true }) };
      },
    });
    editor.features.redact.toggleChecked(1);
    editor.features.redact.pickFill('black');
    const applying = editor.features.redact.apply();
    const question = await answerNext('confirm');
    expect(question).toMatchObject({ title: 'Redact 2 items?', message: REDACT_QUESTION, confirmLabel: 'Redact 2 items' });
    await applying;
    const request = areasSent as { areas: { pageIndex: number; rect: Rect }[]; color: number[] };
    expect(request.areas.map((area) => area.pageIndex)).toEqual([0, 0, 2, 2]);
    expect(request.areas[1].rect).toEqual(quad(680));
    expect(request.color).toEqual([0, 0, 0]);
    expect(editor.features.redact.scan).toBeNull();
    expect(editor.features.redact.notice).toBe('Redacted 2 items. Checked the saved file: none of it can be found. ⌘Z undoes it.');
    expect(localStorage.getItem(REDACT_FILL_KEY)).toBe('black');
  });

  it('alerts with the pages where text is still readable, keeping the redaction', async () => {
    const { editor } = await scanned([candidate(0, 'email'), candidate(2, 'card')], {
      redact_areas_cmd: () => ({
        redacted: 2,
        stillReadable: [
          { pageIndex: 2, rect: quad(700) },
          { pageIndex: 0, rect: quad(700) },
          { pageIndex: 2, rect: quad(600) },
        ],
        document: info('/docs/report.pdf', 3, { can_undo: true }),
      }),
    });
    const handle = editor.desk.doc!.handle;
    const applying = editor.features.redact.apply();
    await answerNext('confirm');
    const alert = await answerNext(null);
    await applying;
    expect(alert.message).toBe(
      'Some text can still be found where it was redacted (page 3, 1). Draw a box over it with the Redact tool, or undo and try again.',
    );
    expect(alert.title).toBe('Find & redact');
    expect(editor.features.redact.notice).toBe('Redacted 2 items.');
    expect(editor.desk.doc!.handle).not.toBe(handle);
  });

  it('drops a scan whose document changed meanwhile, and says so when an undo replaces a scanned document, even mid-question', async () => {
    const late = deferred<RedactionScan>();
    const { editor, sent } = await openEditor({
      scan_for_redaction_cmd: () => late.promise,
      undo_cmd: () => info('/docs/report.pdf'),
      rotate_pages_cmd: () => info('/docs/report.pdf', 3, { can_undo: true }),
    });
    editor.runCommand('findRedact');
    const scanning = editor.features.redact.runScan({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
    await editor.features.pages.rotate([0], 90);
    late.resolve(scanOf([candidate(0, 'email')]));
    await scanning;
    expect([editor.features.redact.scan, editor.features.redact.notice]).toEqual([null, null]);

    const again = deferred<RedactionScan>();
    editor.backend.scanForRedaction = () => again.promise;
    const second = editor.features.redact.runScan({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
    again.resolve(scanOf([candidate(0, 'email')]));
    await second;
    expect(editor.features.redact.scan?.candidates).toHaveLength(1);
    // An undo while the question is open: the old document's areas are not sent.
    const applying = editor.features.redact.apply();
    await settle();
    await editor.undo();
    await answerNext('confirm');
    await applying;
    expect(sent().some((call) => call.cmd === 'redact_areas_cmd')).toBe(false);
    expect(editor.features.redact.scan).toBeNull();
    expect(editor.features.redact.notice).toBe('The document changed. Find again to see what is left.');
  });

  it('drops the scan without claiming a change when another document is opened', async () => {
    const { editor } = await openEditor({ scan_for_redaction_cmd: () => scanOf([candidate(0, 'email')]) });
    editor.runCommand('findRedact');
    await editor.features.redact.runScan({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
    expect(editor.features.redact.scan?.candidates).toHaveLength(1);
    await editor.openPath('/docs/other.pdf');
    expect(editor.features.redact.scan).toBeNull();
    expect(editor.features.redact.notice).toBeNull();
  });

  it('redacts a dragged box in the stored fill after asking, and not when declined', async () => {
    localStorage.setItem(REDACT_FILL_KEY, 'black');
    const { desk, feature: features, sent } = await openFeatures({
      redact_page_cmd: () => ({ redacted: 1, stillReadable: [], document: info('/docs/report.pdf', 3, { can_undo: true }) }),
    });
    const box: Rect = [10, 20, 110, 80];
    const declined = features.redact.redactArea(1, box);
    expect((await answerNext(null)).message).toBe(REDACT_AREA_QUESTION);
    await declined;
    expect(sent()).toEqual([]);

    const accepted = features.redact.redactArea(1, box);
    expect(await answerNext('confirm')).toMatchObject({ title: 'Redact this area?', confirmLabel: 'Redact' });
    await accepted;
    expect(sent()[0].args).toEqual({
      request: { handle: expect.any(Number), pageIndex: 1, rect: box, color: [0, 0, 0] },
    });
    expect(desk.doc!.can_undo).toBe(true);
    expect(pendingDialog()).toBeNull();
  });
});

describe('what a redaction leaves', () => {
  async function scanned(first: RedactionScan, extra = {}) {
    const answers = [first];
    const opened = await openEditor({ scan_for_redaction_cmd: () => answers.shift() ?? scanOf([]), ...extra });
    opened.editor.changeMode('edit');
    opened.editor.runCommand('findRedact');
    await opened.editor.features.redact.runScan({ categories: [], terms: ['Page'], matchCase: false, wholeWord: true });
    return { ...opened, answers };
  }

  it('says when a dragged box still shows text after the read-back', async () => {
    const { desk, feature: features } = await openFeatures({
      redact_page_cmd: (args: Record<string, unknown>) => ({
        redacted: 1,
        stillReadable: [args.request as { pageIndex: number; rect: Rect }].map(({ pageIndex, rect }) => ({ pageIndex, rect })),
        document: info('/docs/report.pdf', 3, { can_undo: true }),
      }),
    });
    const redacting = features.redact.redactArea(2, [10, 20, 110, 80]);
    await answerNext('confirm');
    const alert = await answerNext(null);
    await redacting;
    expect(alert.message).toBe(
      'Some text can still be found where it was redacted (page 3). Draw a box over it with the Redact tool, or undo and try again.',
    );
    expect(desk.doc!.can_undo).toBe(true);
  });

  it('tells how many matches past the limit are unlisted and redacts them in further passes, sparing unticked ones', async () => {
    const term = (pageIndex: number, y: number): RedactionCandidate => ({ ...candidate(pageIndex, 'term'), quads: [quad(y)] });
    const first: RedactionScan = { ...scanOf([term(0, 700), term(0, 600)]), truncated: true, remaining: 3 };
    const sentAreas: number[][] = [];
    const { editor, answers } = await scanned(first, {
      redact_areas_cmd: (args: Record<string, unknown>) => {
        const { areas } = args.request as { areas: { rect: Rect }[] };
        sentAreas.push(areas.map((area) => area.rect[1]));
        return { redacted: areas.length, stillReadable: [], document: info('/docs/report.pdf', 3, { can_undo: true }) };
      },
    });
    expect(editor.features.redact.scan?.remaining).toBe(3);
    // The second match stays: the user unticked it.
    editor.features.redact.toggleChecked(1);
    // Pass two finds it again with the rest; pass three finds only it.
    answers.push({ ...scanOf([term(0, 600), term(1, 500), term(2, 400)]), truncated: true, remaining: 1 });
    answers.push(scanOf([term(0, 600), term(2, 300)]));
    answers.push(scanOf([term(0, 600)]));
    const applying = editor.features.redact.apply();
    // The question counts the one ticked listed match and the three past the limit.
    const question = await answerNext('confirm');
    expect(question).toMatchObject({
      title: 'Redact 4 items?',
      message: `${REDACT_QUESTION} 3 of them are not listed; further passes find and remove those too.`,
      confirmLabel: 'Redact 4 items',
    });
    await applying;
    expect(sentAreas).toEqual([[700], [500, 400], [300]]);
    expect(editor.features.redact.notice).toBe(
      'Redacted 4 items. Checked the saved file: none of it can be found. It took 3 passes; ⌘Z undoes one pass at a time.',
    );
  });

  it('alerts with every page still readable after any of the passes', async () => {
    const term = (pageIndex: number, y: number): RedactionCandidate => ({ ...candidate(pageIndex, 'term'), quads: [quad(y)] });
    const first: RedactionScan = { ...scanOf([term(0, 700)]), truncated: true, remaining: 1 };
    // The read-back finds the match on page 1 after pass one and the one on page 3 after pass two.
    const { editor, answers } = await scanned(first, {
      redact_areas_cmd: (args: Record<string, unknown>) => {
        const { areas } = args.request as { areas: { pageIndex: number; rect: Rect }[] };
        return { redacted: areas.length, stillReadable: areas, document: info('/docs/report.pdf', 3, { can_undo: true }) };
      },
    });
    answers.push({ ...scanOf([term(0, 700), term(2, 400)]), truncated: true, remaining: 0 });
    answers.push(scanOf([term(0, 700), term(2, 400)]));
    const applying = editor.features.redact.apply();
    await answerNext('confirm');
    const alert = await answerNext(null);
    await applying;
    expect(alert.message).toBe(
      'Some text can still be found where it was redacted (page 1, 3). Draw a box over it with the Redact tool, or undo and try again.',
    );
    expect(editor.features.redact.notice).toBe('Redacted 2 items.');
  });

  it('stops the passes when a later scan fails, without claiming nothing is left', async () => {
    const first: RedactionScan = { ...scanOf([candidate(0, 'term')]), truncated: true, remaining: 5 };
    const { editor } = await scanned(first, {
      redact_areas_cmd: () => ({ redacted: 1, stillReadable: [], document: info('/docs/report.pdf', 3, { can_undo: true }) }),
    });
    editor.backend.scanForRedaction = () => Promise.reject(new Error('the text could not be read'));
    const applying = editor.features.redact.apply();
    await answerNext('confirm');
    await applying;
    expect(editor.desk.error).toBe('the text could not be read');
    expect(editor.features.redact.notice).toBe('Redacted 1 item. The document changed. Find again to see what is left.');
  });

  it('shows where the scan found matches outside the page text', async () => {
    const { editor } = await scanned({
      ...scanOf([]),
      outsideContent: [
        { place: 'info', text: 'Title: Page one' },
        { place: 'outline', text: 'Page two' },
      ],
    });
    expect(editor.features.redact.outside.map((found) => found.place)).toEqual(['info', 'outline']);
    editor.features.redact.close();
    expect(editor.features.redact.outside).toEqual([]);
  });
});

describe('the texts of find and redact', () => {
  it.each([
    [[1, 2, 3], 5, 'Pages 2–4 have no text layer (scanned images), so nothing on them can be found. Run OCR first, or draw boxes with the Redact tool.'],
    [[4], 5, 'Page 5 has no text layer (a scanned image), so nothing on it can be found. Run OCR first, or draw boxes with the Redact tool.'],
    [[0, 1], 2, 'This document has no text layer — it is images of pages, so nothing in it can be found. Run OCR first, or draw boxes with the Redact tool.'],
    [[], 2, null],
  ])('warns of pages %j without text out of %i', (pages, count, text) => {
    expect(noTextWarning(pages, count)).toBe(text);
  });

  it('lists runs of pages and reads the terms line by line', () => {
    expect(pageRuns([6, 0, 2, 3, 4, 9, 8])).toBe('1, 3–5, 7, 9–10');
    expect(termsOf(' Acme Corp \n\n  \r\nproject x\n')).toEqual(['Acme Corp', 'project x']);
  });

  it('reads a missing or unknown stored fill as white', async () => {
    localStorage.setItem(REDACT_FILL_KEY, 'purple');
    const { feature: features } = await openFeatures();
    expect(features.redact.fill).toBe('white');
  });
});
