import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useRef, useState } from 'react';

/** A windowed list inside the page's scroll element: only the items near the viewport are drawn. */
export function useWindowedList(count: number, itemKey: (index: number) => string | number, scrollElement: () => HTMLElement | null, estimate: number) {
  const listRef = useRef<HTMLDivElement>(null);
  // The list's offset inside the scroll content (the scroll element is its offset parent); it
  // moves only when a banner above it comes or goes. Setting it on every commit would add one
  // more nested update to each of the list's own measuring renders, until React gives up.
  const [margin, setMargin] = useState(0);
  const marginSeen = useRef(0);
  useLayoutEffect(() => {
    const next = listRef.current?.offsetTop ?? marginSeen.current;
    if (next !== marginSeen.current) {
      marginSeen.current = next;
      setMargin(next);
    }
  });
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: scrollElement,
    estimateSize: () => estimate,
    getItemKey: itemKey,
    overscan: 12,
    scrollMargin: margin,
  });
  return { listRef, virtualizer };
}
