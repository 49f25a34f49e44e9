import { useEffect, useRef, type MutableRefObject } from 'react';

/** False once the page has been left: late answers then change nothing. */
export function useMounted(): MutableRefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
