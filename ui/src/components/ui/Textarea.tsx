import { forwardRef, type TextareaHTMLAttributes } from 'react';

import { cn } from '../../lib/cn';
import { fieldClass } from './fieldStyle';

export type TextareaProps = TextareaHTMLAttributes<HTMLTextAreaElement>;

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaProps>(function Textarea({ className, ...rest }, ref) {
  return <textarea ref={ref} className={cn(fieldClass, className)} {...rest} />;
});
