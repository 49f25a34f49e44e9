/** The accent glow at the top of the window, behind everything and never in the way of the pointer. */
export function RadialGlow() {
  return (
    <div
      aria-hidden="true"
      className="pointer-events-none fixed inset-0"
      style={{ background: 'radial-gradient(ellipse at top, var(--gradient-radial), transparent 50%)' }}
    />
  );
}
