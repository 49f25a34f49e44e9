/** Offers a text as a file download; the app saves it into the user's download folder. */
export function downloadText(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has read the blob by the time a minute has passed.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
