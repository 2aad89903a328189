// Texts name shortcuts with the Mac's key symbols (⌘Z, ⇧Enter, ⌘-click). Where
// the program does not run on a Mac there is no ⌘ key: the same texts name
// Ctrl and Shift instead.

/** Whether the page runs on a Mac, as far as the page can tell; true when it cannot tell. */
export function onMac(nav: { platform?: string; userAgent?: string } | undefined = globalThis.navigator): boolean {
  if (!nav) return true;
  return /^Mac/i.test(nav.platform ?? '') || /Macintosh|Mac OS X/.test(nav.userAgent ?? '');
}

/** `text` with its shortcuts named for the keyboard in front of the user. */
export function keyText(text: string, mac: boolean = onMac()): string {
  if (mac || !/[⌘⇧]/.test(text)) return text;
  return text
    .replace(/⌘⇧/g, 'Ctrl+Shift+')
    .replace(/⌘-/g, 'Ctrl-')
    .replace(/⌘/g, 'Ctrl+')
    .replace(/⇧/g, 'Shift+');
}
