import { beforeEach, expect, it } from 'vitest';
import { freshStorage } from '../../test/memory-storage';
import { openEditor, settle } from '../../test/editor-fixture';
import { openFeatures } from '../../test/desk-fixture';
import { currentToast, dismissToast } from '../document/toast.svelte';
import { COMPRESS, PASSWORD } from './copy-work.svelte';

beforeEach(() => {
  freshStorage();
  dismissToast();
});

const stats = { beforeBytes: 2048, afterBytes: 1024, preset: 'balanced', imagesReduced: 1, imagesReencoded: 0, reducedToDpi: 150 };

it('compress opens with the survey suggestion, writes where the user chose and keeps the document', async () => {
  const { desk, feature: features, run, sent } = await openFeatures(
    {
      image_survey_cmd: () => ({ images: 1, adjustable: 1, maxDpi: 750, suggested: 'balanced' }),
      compress_document_cmd: () => stats,
    },
    ['/out/small.pdf'],
  );
  const handle = desk.doc!.handle;
  run('compress');
  await settle();
  expect(desk.open.has(COMPRESS)).toBe(true);
  expect(features.copies.preset).toBe('balanced');

  expect(await features.copies.compress(features.copies.preset)).toBe(true);
  expect(sent().map((call) => call.cmd)).toEqual(['image_survey_cmd', 'plugin:dialog|save', 'compress_document_cmd']);
  expect(sent()[2].args).toEqual({ request: { handle, outputPath: '/out/small.pdf', preset: 'balanced' } });
  expect(desk.open.has(COMPRESS)).toBe(false);
  expect(desk.running.has(COMPRESS)).toBe(false);
  expect(desk.doc!.handle).toBe(handle);
  expect(currentToast()?.message).toBe('Compressed copy saved: 2 KB → 1 KB (50% smaller). 1 image(s) reduced to 150 dpi.');
});

it('a failed survey leaves the last preset, and a cancelled save dialog ends quietly', async () => {
  const { desk, feature: features, run, sent } = await openFeatures({
    image_survey_cmd: () => {
      throw { Doc: 'unreadable' };
    },
  });
  features.copies.preset = 'smallest';
  run('compress');
  await settle();
  expect(features.copies.survey).toBeNull();
  expect(features.copies.preset).toBe('smallest');
  expect(await features.copies.compress('smallest')).toBe(false);
  expect(sent().map((call) => call.cmd)).toEqual(['image_survey_cmd', 'plugin:dialog|save']);
  expect(desk.error).toBeNull();
  expect(desk.open.has(COMPRESS)).toBe(true);
});

it('password sends the choices beside the handle and reports a refusal in the banner', async () => {
  let refuse = false;
  const { desk, feature: features, run, sent } = await openFeatures(
    {
      encrypt_document_cmd: () => {
        if (refuse) throw { Doc: 'A password is required.' };
        return { bytes: 900 };
      },
    },
    ['/out/locked.pdf', '/out/again.pdf'],
  );
  const handle = desk.doc!.handle;
  run('password');
  expect(desk.open.has(PASSWORD)).toBe(true);
  const choices = { userPassword: 'pw', ownerPassword: '', allowPrint: false, allowModify: true, allowCopy: true, allowAnnotate: false };
  expect(await features.copies.protect(choices)).toBe(true);
  expect(sent().at(-1)).toEqual({ cmd: 'encrypt_document_cmd', args: { request: { handle, outputPath: '/out/locked.pdf', ...choices } } });
  expect(desk.open.has(PASSWORD)).toBe(false);
  expect(currentToast()?.title).toBe('Protected');

  refuse = true;
  run('password');
  expect(await features.copies.protect(choices)).toBe(false);
  expect(desk.error).toBe('A password is required.');
  expect(desk.open.has(PASSWORD)).toBe(true);
  expect(desk.running.has(PASSWORD)).toBe(false);
});
