/** A dialog's red error line; nothing when there is no error. */
export function DialogError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p role="alert" className="text-sm text-red-600 dark:text-red-400">
      {text}
    </p>
  );
}
