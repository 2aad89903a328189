// What the properties dialog shows of the document's facts and when it can save.

/** The answer of "document_properties_cmd". */
export interface DocumentFacts {
  title: string;
  author: string;
  subject: string;
  keywords: string;
  creator: string | null;
  producer: string | null;
  created: string | null;
  modified: string | null;
  pageCount: number;
  fileSize: number;
  pdfVersion: string;
  encrypted: boolean;
  hasXmp: boolean;
}

export interface PropertyFields {
  title: string;
  author: string;
  subject: string;
  keywords: string;
}

export function fieldsOf(facts: DocumentFacts): PropertyFields {
  return { title: facts.title, author: facts.author, subject: facts.subject, keywords: facts.keywords };
}

export function canSaveProperties(facts: DocumentFacts | null, fields: PropertyFields, busy: boolean): boolean {
  if (!facts || busy) return false;
  const saved = fieldsOf(facts);
  return (Object.keys(saved) as (keyof PropertyFields)[]).some((key) => fields[key] !== saved[key]);
}

/** "1.5 MB", "12 KB" or "900 B". */
export function sizeText(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}

/** A long date and a short time in the interface language; "—" for none, the text itself when it is no date. */
export function dateText(text: string | null, locale: string): string {
  if (!text) return '—';
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  const options: Intl.DateTimeFormatOptions = { dateStyle: 'long', timeStyle: 'short' };
  try {
    return date.toLocaleString(locale, options);
  } catch {
    return date.toLocaleString(undefined, options);
  }
}
