import type { ReactNode } from 'react';

/** The area of a window that shows one page alone (settings or about window). */
export function WindowView({ children }: { children: ReactNode }) {
  return <div className="scroll-stable-thin h-screen overflow-y-auto bg-app p-6">{children}</div>;
}
