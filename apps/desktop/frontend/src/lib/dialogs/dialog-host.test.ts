import { describe, expect, it } from 'vitest';
import { answerDialog, askChoice, askConfirm, askPrompt, pendingDialog, showAlert } from './dialog-host.svelte';

describe('dialog host', () => {
  it('answers a pending prompt as dismissed when a confirmation is asked', async () => {
    const prompt = askPrompt('Name?');
    const confirm = askConfirm('Sure?', { destructive: true });
    await expect(prompt).resolves.toBeNull();
    expect(pendingDialog()).toMatchObject({ kind: 'confirm', title: 'Are you sure?', destructive: true });
    answerDialog('');
    await expect(confirm).resolves.toBe(true);
    expect(pendingDialog()).toBeNull();
  });

  it('answers a confirmed empty prompt with the empty text, not none', async () => {
    const prompt = askPrompt('Note text:', { title: 'Add note', password: true });
    expect(pendingDialog()).toMatchObject({ title: 'Add note', masked: true, confirmLabel: 'OK' });
    answerDialog('');
    await expect(prompt).resolves.toBe('');
  });

  it('fills the defaults of alerts and choices', async () => {
    const alert = showAlert('Done');
    expect(pendingDialog()).toMatchObject({ kind: 'alert', title: 'Velmora', confirmLabel: 'OK' });
    const choice = askChoice('Which?', { choices: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] });
    await expect(alert).resolves.toBeUndefined();
    expect(pendingDialog()).toMatchObject({ kind: 'choice', defaultValue: 'a' });
    answerDialog(null);
    await expect(choice).resolves.toBeNull();
  });
});
