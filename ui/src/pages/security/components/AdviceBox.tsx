/** The manual advice: the last fix's text when there is one, else the text built on the page. */
export function AdviceBox({ text }: { text: string }) {
  return (
    <section aria-label="手动防护建议" className="rounded-xl border border-border-secondary bg-code p-4">
      <h3 className="mb-2 text-sm font-semibold text-text-primary">手动防护建议</h3>
      <pre className="whitespace-pre-wrap break-words font-mono text-xs leading-relaxed text-text-secondary">{text}</pre>
    </section>
  );
}
