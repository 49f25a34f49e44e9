/** The text of a failure: the core rejects with its message text, the bridge with an Error. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
