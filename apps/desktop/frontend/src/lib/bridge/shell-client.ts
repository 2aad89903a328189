// The page's side of the native window: commands go out through the web
// view's script message handler "velmora" and come back as {"ok": value} or
// {"err": error}; events and channel messages come in through two global
// functions that the native side calls. Nothing else in the page talks to the
// window directly: the Backend is built on these few functions.

type EventPayload = unknown;
export type EventCallback = (event: { event: string; payload: EventPayload }) => void;
export type Unlisten = () => void;

interface MessageHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

interface ShellWindow {
  webkit?: { messageHandlers?: { velmora?: MessageHandler } };
  __velmoraEvent?: (name: string, payload: EventPayload) => void;
  __velmoraChannel?: (id: number, payload: unknown) => void;
}

export const OUTSIDE_WINDOW_MESSAGE =
  'The Velmora back end is not reachable: this page is not running inside the Velmora window.';

function shellWindow(): ShellWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as ShellWindow);
}

function messageHandler(): MessageHandler | undefined {
  return shellWindow()?.webkit?.messageHandlers?.velmora;
}

/** True when the page runs inside the native window. */
export function insideWindow(): boolean {
  return messageHandler() !== undefined;
}

function parseReply(cmd: string, reply: unknown): { ok: true; value: unknown } | { ok: false; error: unknown } {
  let record: unknown = reply;
  if (typeof reply === 'string') {
    try {
      record = JSON.parse(reply);
    } catch {
      return { ok: false, error: new Error(`the window sent an unreadable answer to ${cmd}`) };
    }
  }
  if (record !== null && typeof record === 'object') {
    if ('ok' in record) return { ok: true, value: (record as { ok: unknown }).ok };
    if ('err' in record) return { ok: false, error: (record as { err: unknown }).err };
  }
  return { ok: false, error: new Error(`the window sent an unreadable answer to ${cmd}`) };
}

/**
 * Invokes a native command by name. Resolves with the command's value; a
 * failed command rejects with its error exactly as the native side sent it.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = messageHandler();
  if (!handler) throw new Error(OUTSIDE_WINDOW_MESSAGE);
  const reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  const parsed = parseReply(cmd, reply);
  if (!parsed.ok) throw parsed.error;
  return parsed.value as T;
}

const eventListeners = new Map<string, Set<EventCallback>>();
const channelHandlers = new Map<number, (message: unknown) => void>();
let nextChannelId = 1;

function installGlobals(): void {
  const win = shellWindow();
  if (!win) return;
  win.__velmoraEvent = (name, payload) => {
    const listeners = eventListeners.get(name);
    if (!listeners) return;
    for (const listener of [...listeners]) {
      try {
        listener({ event: name, payload });
      } catch (error) {
        console.error(`listener of ${name} failed:`, error);
      }
    }
  };
  // The native side runs each channel message as its own script, in the order
  // it sends them, so messages arrive in order.
  win.__velmoraChannel = (id, payload) => {
    channelHandlers.get(id)?.(payload);
  };
}

installGlobals();

/** Listens to a named event of the window; resolves to a function that stops listening. */
export async function listen(name: string, callback: EventCallback): Promise<Unlisten> {
  let listeners = eventListeners.get(name);
  if (!listeners) {
    listeners = new Set();
    eventListeners.set(name, listeners);
  }
  listeners.add(callback);
  return () => {
    eventListeners.get(name)?.delete(callback);
  };
}

/**
 * A channel whose messages the native side sends while a command runs. It is
 * passed to `invoke` as an argument and travels as its numeric id.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channelHandlers.set(this.id, (message) => this.onmessage(message as T));
  }

  close(): void {
    channelHandlers.delete(this.id);
  }

  toJSON(): number {
    return this.id;
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

// Plugin operations are commands with reserved names.
/** The native open picker; answers null when cancelled, one path, or a list of paths. */
export const OPEN_DIALOG = 'plugin:dialog|open';
/** The native save picker; answers the chosen path, or null when cancelled. */
export const SAVE_DIALOG = 'plugin:dialog|save';
export const MESSAGE_DIALOG = 'plugin:dialog|message';
/** Opens an address with the system's default application. */
export const OPEN_URL = 'plugin:opener|open_url';
export const PROCESS_EXIT = 'plugin:process|exit';
export const PROCESS_RELAUNCH = 'plugin:process|relaunch';

export function messageDialog(message: string, options: { title?: string; kind?: string } = {}): Promise<unknown> {
  return invoke(MESSAGE_DIALOG, { message, ...options });
}

export function exitProcess(code = 0): Promise<void> {
  return invoke(PROCESS_EXIT, { code });
}

export function relaunchProcess(): Promise<void> {
  return invoke(PROCESS_RELAUNCH, {});
}

/** A newer release that the updater found. */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string;
  date: string | null;
}

/** What the updater reports while it downloads and installs. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Asks the release endpoint for a newer version; null when this one is the latest. */
export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('plugin:updater|check', {});
}

/** Downloads, verifies and installs the update the last check found. */
export async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: channel });
  } finally {
    channel.close();
  }
}

export const DRAG_DROP_EVENT = 'drag-drop';

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
}

/** Subscribes to files dragged onto the window. */
export function onDragDropEvent(callback: (event: DragDropEvent) => void): Promise<Unlisten> {
  return listen(DRAG_DROP_EVENT, ({ payload }) => {
    if (payload === null || typeof payload !== 'object') return;
    const record = payload as { type?: unknown; paths?: unknown };
    const paths = Array.isArray(record.paths) ? record.paths.filter((p): p is string => typeof p === 'string') : [];
    const type = typeof record.type === 'string' ? record.type : 'drop';
    callback({ type: type as DragDropEvent['type'], paths });
  });
}
