import QRCode from 'qrcode';
import { useMemo } from 'react';

import { cn } from '../../lib/cn';

export interface QrCodeProps {
  /** The text to encode, usually a login address. */
  value: string;
  /** The image's alternative text. */
  alt: string;
  /** Edge length in CSS pixels. */
  size?: number;
  /** Shown in place of the code when the text cannot be encoded (too long for a QR code). */
  unavailableText?: string;
  className?: string;
}

/** Quiet zone around the code, in modules, so phone cameras and decoders find its edges. */
const QUIET_ZONE = 4;

export const QR_UNAVAILABLE_TEXT = '二维码内容过长，无法显示。';

/** The dark modules of `value` as one SVG path, or null when the text cannot be encoded. */
export function qrCodePath(value: string): { path: string; modules: number } | null {
  if (value === '') return null;
  let matrix: { size: number; data: Uint8Array };
  try {
    matrix = QRCode.create(value, { errorCorrectionLevel: 'M' }).modules;
  } catch {
    return null;
  }
  const parts: string[] = [];
  for (let row = 0; row < matrix.size; row += 1) {
    for (let col = 0; col < matrix.size; col += 1) {
      if (matrix.data[row * matrix.size + col]) {
        parts.push(`M${col + QUIET_ZONE} ${row + QUIET_ZONE}h1v1h-1z`);
      }
    }
  }
  return { path: parts.join(''), modules: matrix.size + 2 * QUIET_ZONE };
}

/** A QR code drawn in the page as SVG: nothing is loaded from anywhere. */
export function QrCode({ value, alt, size = 320, unavailableText = QR_UNAVAILABLE_TEXT, className }: QrCodeProps) {
  const drawn = useMemo(() => qrCodePath(value), [value]);

  if (!drawn) {
    return (
      <div
        role="status"
        style={{ width: size, height: size }}
        className={cn(
          'flex items-center justify-center rounded-lg border border-dashed border-gray-300 p-4 text-center text-sm text-gray-500',
          className,
        )}
      >
        {value === '' ? null : unavailableText}
      </div>
    );
  }

  return (
    <svg
      role="img"
      aria-label={alt}
      width={size}
      height={size}
      viewBox={`0 0 ${drawn.modules} ${drawn.modules}`}
      shapeRendering="crispEdges"
      className={cn('rounded-lg bg-white', className)}
    >
      <title>{alt}</title>
      <rect width={drawn.modules} height={drawn.modules} fill="#ffffff" />
      <path d={drawn.path} fill="#000000" />
    </svg>
  );
}
