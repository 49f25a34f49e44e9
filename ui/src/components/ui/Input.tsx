import { forwardRef, type InputHTMLAttributes } from 'react';

import { cn } from '../../lib/cn';
import { fieldClass } from './fieldStyle';

export type InputProps = InputHTMLAttributes<HTMLInputElement>;

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ className, ...rest }, ref) {
  return <input ref={ref} className={cn('h-10', fieldClass, className)} {...rest} />;
});
