// One pending question for the whole page. Asking while another question is
// pending answers the older one as dismissed, so every asker hears back once.

export type DialogKind = 'alert' | 'confirm' | 'prompt' | 'choice';

export interface DialogChoice {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface PendingDialog {
  kind: DialogKind;
  title: string;
  message: string;
  defaultValue: string;
  placeholder: string;
  confirmLabel: string;
  masked: boolean;
  destructive: boolean;
  options: DialogChoice[];
}

let pending = $state<PendingDialog | null>(null);
let resolver: ((answer: string | null) => void) | null = null;

export function pendingDialog(): PendingDialog | null {
  return pending;
}

function ask(dialog: Partial<PendingDialog> & Pick<PendingDialog, 'kind' | 'title' | 'message'>): Promise<string | null> {
  const older = resolver;
  resolver = null;
  older?.(null);
  pending = {
    defaultValue: '',
    placeholder: '',
    confirmLabel: 'OK',
    masked: false,
    destructive: false,
    options: [],
    ...dialog,
  };
  return new Promise((resolve) => {
    resolver = resolve;
  });
}

/** Answers the pending dialog: a text, or null when it was dismissed. */
export function answerDialog(answer: string | null): void {
  const resolve = resolver;
  resolver = null;
  pending = null;
  resolve?.(answer);
}

export async function showAlert(message: string, title = 'Velmora'): Promise<void> {
  await ask({ kind: 'alert', title, message });
}

export async function askConfirm(
  message: string,
  options: { title?: string; confirmLabel?: string; destructive?: boolean } = {},
): Promise<boolean> {
  const answer = await ask({
    kind: 'confirm',
    title: options.title ?? 'Are you sure?',
    message,
    confirmLabel: options.confirmLabel ?? 'OK',
    destructive: options.destructive ?? false,
  });
  return answer !== null;
}

export function askPrompt(
  message: string,
  options: { title?: string; defaultValue?: string; placeholder?: string; confirmLabel?: string; password?: boolean } = {},
): Promise<string | null> {
  return ask({
    kind: 'prompt',
    title: options.title ?? 'velmora',
    message,
    defaultValue: options.defaultValue ?? '',
    placeholder: options.placeholder ?? '',
    confirmLabel: options.confirmLabel ?? 'OK',
    masked: options.password ?? false,
  });
}

export function askChoice(
  message: string,
  options: { title?: string; choices?: DialogChoice[]; defaultValue?: string; confirmLabel?: string } = {},
): Promise<string | null> {
  const choices = options.choices ?? [];
  return ask({
    kind: 'choice',
    title: options.title ?? 'Velmora',
    message,
    options: choices,
    defaultValue: options.defaultValue ?? choices[0]?.value ?? '',
    confirmLabel: options.confirmLabel ?? 'OK',
  });
}
