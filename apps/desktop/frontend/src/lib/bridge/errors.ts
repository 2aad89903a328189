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

/** True for the native PasswordRequired error: known by its code, never by a text, which may change or be translated. */
export function isPasswordRequired(error: unknown): boolean {
  return error === 'PasswordRequired';
}
