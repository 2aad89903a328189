// How a failure becomes the text a view shows. Failed commands reject with the
// native error as sent: the bare string "PasswordRequired" or an object with
// one key ({"Doc": "..."}, {"UnknownHandle": 12}); failures raised in the page
// are Error objects.

function firstTextValue(value: object): string | undefined {
  for (const entry of Object.values(value)) {
    if (typeof entry === 'string') return entry;
  }
  return undefined;
}

/** The display text of any failure. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object') {
    const text = firstTextValue(error);
    if (text !== undefined) return text;
    try {
      const json = JSON.stringify(error);
      if (json !== undefined) return json;
    } catch {
      // Cycles and the like fall through.
    }
    return 'Unknown error';
  }
  return String(error);
}

/** True for the native PasswordRequired error, or a text that says a password is required. */
export function isPasswordRequired(error: unknown): boolean {
  if (error === 'PasswordRequired') return true;
  let text: string | undefined;
  if (typeof error === 'string') text = error;
  else if (error instanceof Error) text = error.message;
  else if (error !== null && typeof error === 'object') text = firstTextValue(error);
  return text !== undefined && text.toLowerCase().includes('password required');
}
