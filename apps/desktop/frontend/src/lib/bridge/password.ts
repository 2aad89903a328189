// Opening a protected document: up to three password prompts. The prompt texts
// and the final message are English on purpose (they are not translated).
import { errorText, isPasswordRequired } from './errors';
import type { OpenedDocumentInfo } from './types';

export const PASSWORD_ATTEMPTS = 3;

export interface PasswordPrompt {
  (message: string, options: { title: string; confirmLabel: string; password: boolean }): Promise<string | null>;
}

export type OpenFunction = (path: string, password: string | null) => Promise<OpenedDocumentInfo>;

function fileNameOf(path: string): string {
  const segments = path.split(/[/\\]/);
  return segments[segments.length - 1];
}

/**
 * Opens `path`, asking for its password when it needs one. Answers the
 * document, or null when the user cancels a prompt.
 */
export async function openWithPassword(
  path: string,
  open: OpenFunction,
  prompt: PasswordPrompt,
): Promise<OpenedDocumentInfo | null> {
  try {
    return await open(path, null);
  } catch (error) {
    if (!isPasswordRequired(error)) throw error;
  }
  return askPasswordAndOpen(path, open, prompt);
}

/** The prompt loop alone, for a file already known to need a password. */
export async function askPasswordAndOpen(
  path: string,
  open: OpenFunction,
  prompt: PasswordPrompt,
): Promise<OpenedDocumentInfo | null> {
  const name = fileNameOf(path);
  for (let attempt = 0; attempt < PASSWORD_ATTEMPTS; attempt++) {
    const message =
      attempt === 0
        ? `"${name}" is password-protected. Enter its password to open it:`
        : `That password didn't open "${name}". Try again:`;
    const password = await prompt(message, { title: 'Password required', confirmLabel: 'Open', password: true });
    if (password === null) return null;
    try {
      return await open(path, password);
    } catch (error) {
      if (!errorText(error).toLowerCase().includes('password')) throw error;
    }
  }
  throw new Error(`Couldn't open "${name}" — the password wasn't accepted.`);
}
