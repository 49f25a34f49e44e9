import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { QR_UNAVAILABLE_TEXT, QrCode } from '../QrCode';

const LINK = 'https://accounts.example/verify?user_code=ABCD-1234&from=oc_onboard&tp=ob_cli_app';

/** The dark cells a path of unit squares covers, as "x,y". */
function cells(path: string): Set<string> {
  return new Set([...path.matchAll(/M(\d+) (\d+)h1v1h-1z/g)].map((m) => `${m[1]},${m[2]}`));
}

/** A finder pattern whose top-left corner is at (x, y): a dark 7×7 ring, a light ring, a dark 3×3 core. */
function finderAt(dark: Set<string>, x: number, y: number): boolean {
  for (let dy = 0; dy < 7; dy += 1) {
    for (let dx = 0; dx < 7; dx += 1) {
      const ring = Math.max(Math.abs(dx - 3), Math.abs(dy - 3));
      if (dark.has(`${x + dx},${y + dy}`) !== (ring !== 2)) return false;
    }
  }
  return true;
}

describe('QrCode', () => {
  it('draws the code in the page at the asked size with a quiet zone and the three finder patterns', () => {
    const { container } = render(<QrCode value={LINK} alt="飞书扫码二维码" />);
    const svg = screen.getByRole('img', { name: '飞书扫码二维码' });
    expect(svg).toHaveAttribute('width', '320');
    expect(svg).toHaveAttribute('height', '320');
    const modules = Number(svg.getAttribute('viewBox')!.split(' ')[2]);
    const dark = cells(svg.querySelector('path')!.getAttribute('d')!);
    const far = modules - 4 - 7;
    expect(finderAt(dark, 4, 4)).toBe(true);
    expect(finderAt(dark, far, 4)).toBe(true);
    expect(finderAt(dark, 4, far)).toBe(true);
    // The fourth corner has none: a mirrored or rotated drawing would put one there.
    expect(finderAt(dark, far, far)).toBe(false);
    for (const cell of dark) {
      const [x, y] = cell.split(',').map(Number);
      expect(Math.min(x, y)).toBeGreaterThanOrEqual(4);
      expect(Math.max(x, y)).toBeLessThan(modules - 4);
    }
    // Nothing is fetched: no element carries an address.
    expect(container.querySelector('[src], [href], image, use')).toBeNull();
  });

  it.each([
    { name: 'text beyond a QR code', value: 'x'.repeat(5000), message: QR_UNAVAILABLE_TEXT },
    { name: 'own message', value: '扫'.repeat(3000), message: '链接过长', own: true },
  ])('shows a short message instead of an image for $name', ({ value, message, own }) => {
    render(<QrCode value={value} alt="微信二维码" unavailableText={own ? message : undefined} />);
    expect(screen.queryByRole('img')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent(message);
  });

  it('draws a new code when the text changes and keeps the size it is given', () => {
    const { rerender } = render(<QrCode value="a" alt="二维码" size={200} />);
    const first = screen.getByRole('img', { name: '二维码' }).querySelector('path')!.getAttribute('d');
    rerender(<QrCode value={LINK} alt="二维码" size={200} />);
    const svg = screen.getByRole('img', { name: '二维码' });
    expect(svg.querySelector('path')!.getAttribute('d')).not.toBe(first);
    expect(svg).toHaveAttribute('width', '200');
  });

  it('shows an empty box while there is no text yet', () => {
    render(<QrCode value="" alt="二维码" />);
    expect(screen.queryByRole('img')).toBeNull();
    expect(screen.getByRole('status')).toBeEmptyDOMElement();
  });
});
