// The first-page picture of a document for the recent list, taken once when
// the document is opened.
import type { Backend } from '../bridge/backend';
import type { OpenedDocumentInfo } from '../bridge/types';
import { drawBitmap } from '../view/bitmap';
import { putThumbnail, THUMB_QUALITY, THUMB_WIDTH } from './recent-thumbnails';

export async function captureRecentThumbnail(backend: Backend, doc: OpenedDocumentInfo, path: string): Promise<void> {
  if (doc.page_count === 0 || typeof document === 'undefined') return;
  try {
    const bitmap = await backend.getPageBitmap(doc.handle, 0, THUMB_WIDTH);
    if (bitmap.width === 0 || bitmap.height === 0) return;
    const pixels = document.createElement('canvas');
    drawBitmap(pixels, bitmap);
    // JPEG has no transparency: flatten onto white first.
    const flat = document.createElement('canvas');
    flat.width = bitmap.width;
    flat.height = bitmap.height;
    const context = flat.getContext('2d');
    if (!context) return;
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, flat.width, flat.height);
    context.drawImage(pixels, 0, 0);
    putThumbnail(path, flat.toDataURL('image/jpeg', THUMB_QUALITY));
  } catch {
    // A missing picture only shows the file icon instead.
  }
}
