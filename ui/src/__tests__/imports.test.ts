// The interface's imports run one way: shared folders (lib, components, types, i18n, testing)
// import no page and not the frame, a page imports no other page's folder, and no module
// reaches itself again through its imports (type-only imports count: they tie files together
// just the same).
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SOURCES = import.meta.glob<string>('../**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });

// '../pages/channels/slots.tsx' → 'src/pages/channels/slots.tsx'
const files = new Map(Object.entries(SOURCES).map(([key, text]) => [`src/${key.replace(/^\.\.\//, '')}`, text]));

function resolve(from: string, specifier: string): string | null {
  const base = new URL(specifier, `file:///${from}`).pathname.slice(1);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (files.has(candidate)) return candidate;
  }
  return null;
}

function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const [file, text] of files) {
    const imported = ts
      .preProcessFile(text, true, true)
      .importedFiles.map((ref) => ref.fileName)
      .filter((name) => name.startsWith('.'))
      .map((name) => resolve(file, name))
      .filter((target): target is string => target !== null);
    graph.set(file, imported);
  }
  return graph;
}

/** Groups of files that import each other in a circle (Tarjan's strongly connected components). */
function circles(graph: Map<string, string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const next of graph.get(file) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) === index.get(file)) {
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        group.push(member);
      } while (member !== file);
      if (group.length > 1 || graph.get(file)?.includes(file)) found.push(group.sort());
    }
  };
  for (const file of graph.keys()) {
    if (!index.has(file)) visit(file);
  }
  return found;
}

/** 'pages/<page>', 'frame', 'lib', … : the room a file belongs to. */
function room(file: string): string {
  const parts = file.split('/');
  if (parts[1] === 'pages' && parts.length > 3) return `pages/${parts[2]}`;
  return parts.length > 2 ? parts[1] : 'app';
}

const SHARED = new Set(['lib', 'components', 'types', 'i18n', 'testing']);

describe('interface imports', () => {
  const graph = importGraph();

  it('reads every source file and resolves its relative imports', () => {
    expect(files.size).toBeGreaterThan(100);
    expect(graph.get('src/pages/channels/slots.tsx')).toContain('src/pages/channels/slotContext.ts');
  });

  it('has no circle', () => {
    expect(circles(graph)).toEqual([]);
  });

  it('points from pages and the frame down to the shared folders, never across pages', () => {
    const upward: string[] = [];
    for (const [file, targets] of graph) {
      for (const target of targets) {
        const from = room(file);
        const to = room(target);
        if (from === to) continue;
        const fromShared = SHARED.has(from);
        const toPage = to.startsWith('pages/');
        if ((fromShared && !SHARED.has(to)) || (from.startsWith('pages/') && (toPage || to === 'frame'))) {
          upward.push(`${file} → ${target}`);
        }
      }
    }
    expect(upward).toEqual([]);
  });
});
