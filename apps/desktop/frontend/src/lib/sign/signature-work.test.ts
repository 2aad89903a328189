import { beforeEach, describe, expect, it } from 'vitest';
import { answerNext, info, openFeatures, settle } from '../../test/desk-fixture';
import { freshStorage } from '../../test/memory-storage';
import { inkPalette } from '../ui/colours';
import type { SignatureInfo } from '../bridge/types';
import { pendingDialog } from '../dialogs/dialog-host.svelte';
import { currentToast, dismissToast } from '../document/toast.svelte';
import {
  digitalSignatureReport,
  DRAW_FIRST,
  NO_LONGER_AVAILABLE,
  NO_ROOM,
  PICK_BEFORE_PLACING,
  PICK_SAVED,
  PLACE_HINT,
  signatureCountText,
} from './signature-work.svelte';
import { SignatureStore } from './signature-store';

const drawn = { kind: 'drawn' as const, name: '', strokes: [[[0, 0], [1, 1]]] as [number, number][][], aspect: 3 };
const typed = { kind: 'typed' as const, name: 'Ann', path: 'M0 0 L2 1 Z', aspect: 2, text: 'Ann', font: 'Caveat' };
const image = { kind: 'image' as const, name: 'scan', dataUrl: 'data:image/png;base64,AA', width: 2, height: 1, aspect: 2 };
const edited = () => info('/docs/report.pdf', 3, { is_dirty: true, can_undo: true });

function signing(answers = {}) {
  return openFeatures({
    add_annotation_cmd: edited,
    add_vector_signature_cmd: edited,
    add_image_signature_cmd: edited,
    ...answers,
  });
}

describe('the signature tool', () => {
  beforeEach(() => {
    freshStorage();
    dismissToast();
  });

  it('asks for a signature when none is saved or armed, and opens the panel', async () => {
    const { feature: features, selectTool } = await signing();
    selectTool('signature');
    expect(features.signing.panelOpen).toBe(true);
    expect(currentToast()?.message).toBe(DRAW_FIRST);

    new SignatureStore().add(drawn);
    const next = await signing();
    next.selectTool('signature');
    expect(currentToast()?.message).toBe(PICK_SAVED);
  });

  it('arms a saved signature, chooses the tool and places it as ink in its colour', async () => {
    const { desk, feature: features, sent } = await signing();
    features.signing.saveNew(drawn);
    expect(desk.activeTool).toBe('signature');
    expect(features.signing.panelOpen).toBe(false);
    expect(currentToast()?.message).toBe(PLACE_HINT);
    features.signing.pickInk(inkPalette[1].colour);

    await features.signing.place(0, [0, 0, 180, 60]);
    expect(sent()).toHaveLength(1);
    const request = sent()[0].args.request as Record<string, unknown>;
    expect(request).toMatchObject({
      pageIndex: 0,
      rect: [-2, -2, 182, 62],
      color: inkPalette[1].colour,
      opacity: 1,
      annotation: { kind: 'ink', strokes: [[[0, 60], [180, 0]]] },
    });
    expect(desk.doc?.is_dirty).toBe(true);
  });

  it('opens the panel when the tool is chosen again', async () => {
    const { feature: features, selectTool } = await signing();
    features.signing.saveNew(drawn);
    expect(features.signing.panelOpen).toBe(false);
    selectTool('signature');
    expect(features.signing.panelOpen).toBe(true);
  });

  it('keeps a signature storage refuses: armed, usable, and the user told', async () => {
    const { feature: features, sent } = await signing();
    freshStorage(true);
    features.signing.saveNew(typed);
    expect(currentToast()).toMatchObject({ message: NO_ROOM, tone: 'warning' });
    expect(features.signing.armedId).not.toBeNull();
    await features.signing.place(1, [10, 20, 110, 70]);
    expect(sent()[0].cmd).toBe('add_vector_signature_cmd');
    expect(sent()[0].args.request).toMatchObject({
      pageIndex: 1,
      rect: [10, 20, 110, 70],
      contents: 'Signature',
      color: [0, 0, 0],
      signature: { path: typed.path, aspect: 2 },
    });
    expect(String((sent()[0].args.request as { modified: string }).modified)).toMatch(/^D:\d{14}[+-]\d\d'\d\d'$/);
  });

  it('alerts and forgets an armed signature that was deleted elsewhere', async () => {
    const { feature: features, sent } = await signing();
    features.signing.saveNew(drawn);
    // Another window deletes it, and this run starts afresh.
    new SignatureStore().delete(features.signing.armedId!);
    const next = await signing();
    next.feature.signing.armedId = features.signing.armedId;
    const placing = next.feature.signing.place(0, [0, 0, 180, 60]);
    expect((await answerNext(null)).message).toBe(NO_LONGER_AVAILABLE);
    await placing;
    expect(next.feature.signing.armedId).toBeNull();
    expect(localStorage.getItem('velmora.signatures.lastUsed')).toBeNull();
    expect(sent()).toEqual([]);
  });

  it('asks for a pick before placing when nothing is armed', async () => {
    const { feature: features, sent } = await signing();
    void features.signing.place(0, [0, 0, 180, 60]);
    const alert = await answerNext(null);
    expect([alert.title, alert.message]).toEqual(['No signature selected', PICK_BEFORE_PLACING]);
    expect(features.signing.panelOpen).toBe(true);
    expect(sent()).toEqual([]);
  });

  it('sends a picture signature as RGBA bytes without a colour, and shows a refusal in the banner', async () => {
    const { desk, feature: features, sent } = await signing({
      add_image_signature_cmd: () => {
        throw { Annot: 'image signature is not valid' };
      },
    });
    features.signing.readPixels = async () => ({ data: new Uint8ClampedArray([1, 2, 3, 4, 5, 6, 7, 8]), width: 2, height: 1 });
    features.signing.saveNew(image);
    const before = desk.doc;
    await features.signing.place(2, [0, 0, 100, 50]);
    const request = sent()[0].args.request as Record<string, unknown>;
    expect(request).toMatchObject({ width: 2, height: 1, rgbaBase64: 'AQIDBAUGBwg=', pageIndex: 2 });
    expect(request).not.toHaveProperty('color');
    expect(desk.error).toBe('image signature is not valid');
    expect(desk.doc).toBe(before);
    expect(desk.busy).toBe(false);
  });

  it('deletes a saved signature only once confirmed', async () => {
    const { feature: features } = await signing();
    features.signing.saveNew(drawn);
    const entry = features.signing.saved[0];
    const refused = features.signing.delete(entry);
    await answerNext(null);
    await refused;
    expect(features.signing.saved).toHaveLength(1);
    const confirmed = features.signing.delete(entry);
    expect((await answerNext('ok')).title).toBe('Delete signature?');
    await confirmed;
    expect(features.signing.saved).toEqual([]);
    expect(new SignatureStore().list()).toEqual([]);
  });
});

describe("the document's digital signatures", () => {
  const signed: SignatureInfo = {
    subFilter: 'adbe.pkcs7.detached',
    reason: null,
    name: 'A. Signer',
    signingTime: 'D:20240101120000Z',
    byteRangeIsStructurallySound: true,
    isVerified: false,
  };

  it('are counted and described, stating what is missing', async () => {
    expect([signatureCountText(1), signatureCountText(2)]).toEqual(['1 signature', '2 signatures']);
    expect(digitalSignatureReport([signed, { ...signed, subFilter: null, name: null, byteRangeIsStructurallySound: false }])).toBe(
      'NOT CRYPTOGRAPHICALLY VERIFIED — this only shows what the document itself claims.\n' +
        'Velmora does not yet check the signature is genuine, untampered, or trusted.\n\n' +
        'Signature 1\n  Signer: A. Signer\n  Reason: (not stated)\n  Signed: D:20240101120000Z\n' +
        '  Format: adbe.pkcs7.detached\n  Byte range looks structurally sound: yes\n\n' +
        'Signature 2\n  Signer: (not stated)\n  Reason: (not stated)\n  Signed: D:20240101120000Z\n' +
        '  Format: (unknown)\n  Byte range looks structurally sound: no',
    );
  });

  it('are listed again after removing markup', async () => {
    let listed = 0;
    const { feature: features } = await signing({
      list_signatures_cmd: () => (listed++ === 0 ? [] : [signed]),
      remove_markup_cmd: () => ({ annotations: 1, layers: 0, document: edited() }),
    });
    await settle();
    const removing = features.annotate.removeMarkup();
    await answerNext('ok');
    await removing;
    await settle();
    expect(features.signing.digital).toEqual([signed]);
    expect(pendingDialog()).toBeNull();
  });
});
