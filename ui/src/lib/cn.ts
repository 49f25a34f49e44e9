import { clsx, type ClassValue } from 'clsx';

/** Joins conditional class names; later names come last. */
export function cn(...inputs: ClassValue[]): string {
  return clsx(inputs);
}
