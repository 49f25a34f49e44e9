import { forwardRef, type SelectHTMLAttributes } from 'react';

import { cn } from '../../lib/cn';
import { selectClass } from './fieldStyle';

export type SelectProps = SelectHTMLAttributes<HTMLSelectElement>;

export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select({ className, ...rest }, ref) {
  return <select ref={ref} className={cn('h-10', selectClass, className)} {...rest} />;
});
