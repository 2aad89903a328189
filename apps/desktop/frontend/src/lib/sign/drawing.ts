// A signature drawn on the pad: its strokes in pad pixels become points
// 0..1 of their own bounding box, and back into a small preview path.

import type { DrawnSignature } from './signature-store';

export type PadPoint = [number, number];

/** The drawn signature of the pad's strokes (strokes of fewer than two points are left out). */
export function buildDrawing(strokes: readonly PadPoint[][], name: string): Omit<DrawnSignature, 'id' | 'createdAt'> {
  const kept = strokes.filter((stroke) => stroke.length >= 2);
  const points = kept.flat();
  const left = Math.min(...points.map((p) => p[0]));
  const top = Math.min(...points.map((p) => p[1]));
  const width = Math.max(1, Math.max(...points.map((p) => p[0])) - left);
  const height = Math.max(1, Math.max(...points.map((p) => p[1])) - top);
  return {
    kind: 'drawn',
    name,
    strokes: kept.map((stroke) => stroke.map(([x, y]): PadPoint => [(x - left) / width, (y - top) / height])),
    aspect: width / height,
  };
}

const oneDecimal = (n: number) => String(Math.round(n * 10) / 10);

/** The preview of a drawing: its box ("100 h") and the path of every stroke in it. */
export function drawingPreview(strokes: readonly (readonly PadPoint[])[], aspect: number): { viewBox: string; path: string } {
  const scaleY = 100 / aspect;
  const path = strokes
    .map((stroke) =>
      stroke.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${oneDecimal(x * 100)} ${oneDecimal(y * scaleY)}`).join(' '),
    )
    .join(' ');
  return { viewBox: `0 0 100 ${oneDecimal(scaleY)}`, path };
}
