// The shell's one transient notice. A new toast replaces the current one; each
// timer removes only the toast it was started for.

export type ToastTone = 'neutral' | 'success' | 'warning' | 'danger';

export interface Toast {
  id: number;
  message: string;
  title?: string;
  tone: ToastTone;
}

export const TOAST_DURATION_MS = 6000;

let current = $state<Toast | null>(null);
let nextId = 1;

export function currentToast(): Toast | null {
  return current;
}

export function showToast(
  message: string,
  options: { title?: string; tone?: ToastTone; durationMs?: number } = {},
): void {
  const toast: Toast = { id: nextId++, message, title: options.title, tone: options.tone ?? 'neutral' };
  current = toast;
  setTimeout(() => {
    if (current?.id === toast.id) current = null;
  }, options.durationMs ?? TOAST_DURATION_MS);
}

export function dismissToast(): void {
  current = null;
}
