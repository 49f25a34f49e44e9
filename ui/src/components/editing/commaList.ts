/** A comma-separated text as a list: pieces trimmed, empty ones dropped, repeats kept once (first wins). */
export function parseCommaList(text: string): string[] {
  const out: string[] = [];
  for (const piece of text.split(',')) {
    const item = piece.trim();
    if (item !== '' && !out.includes(item)) out.push(item);
  }
  return out;
}
