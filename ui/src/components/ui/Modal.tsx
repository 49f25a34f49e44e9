import { X } from 'lucide-react';
import { useEffect, useId, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { cn } from '../../lib/cn';

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  closeOnOverlayClick?: boolean;
  closeOnEsc?: boolean;
  hideCloseButton?: boolean;
  panelClassName?: string;
  contentClassName?: string;
}

/** A dialog rendered at the end of the body; Escape and overlay clicks close it only when asked. */
export function Modal({
  isOpen,
  onClose,
  title,
  children,
  footer,
  closeOnOverlayClick = false,
  closeOnEsc = false,
  hideCloseButton = false,
  panelClassName,
  contentClassName,
}: ModalProps) {
  const titleId = useId();

  useEffect(() => {
    if (!isOpen || !closeOnEsc) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [isOpen, closeOnEsc, onClose]);

  if (!isOpen) return null;

  return createPortal(
    <div
      className="fixed inset-0 z-[999] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm"
      onClick={closeOnOverlayClick ? onClose : undefined}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={cn(
          'flex max-h-[90vh] w-full max-w-lg flex-col overflow-hidden rounded-xl border border-border-secondary bg-card shadow-2xl',
          panelClassName,
        )}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center justify-between border-b border-border-secondary px-6 py-4">
          <h2 id={titleId} className="flex items-center gap-2 text-lg font-semibold text-text-primary">{title}</h2>
          {!hideCloseButton && (
            <button
              type="button"
              aria-label="关闭"
              className="text-text-tertiary transition-colors hover:text-text-primary"
              onClick={onClose}
            >
              <X size={20} />
            </button>
          )}
        </div>
        <div className={cn('flex flex-1 flex-col gap-5 overflow-y-auto p-6', contentClassName)}>{children}</div>
        {footer !== undefined && footer !== null && (
          <div className="flex justify-end gap-3 border-t border-border-secondary bg-card-hover px-6 py-4">{footer}</div>
        )}
      </div>
    </div>,
    document.body,
  );
}
