import { LoaderCircle } from 'lucide-react';

import { Button, Modal } from '../../../components/ui';
import type { ExplanationState } from '../hooks/usePromotion';

/** "候选解释": the selector asked about and OpenClaw's answer as JSON. */
export function ExplanationDialog({ explanation, onClose }: { explanation: ExplanationState; onClose: () => void }) {
  let body;
  if (explanation.loading) {
    body = (
      <p className="flex items-center gap-2 text-sm text-text-secondary">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
        正在获取候选解释...
      </p>
    );
  } else if (explanation.error !== null) {
    body = (
      <p role="alert" className="whitespace-pre-wrap rounded-lg bg-red-50 px-3 py-2 text-sm text-red-600 dark:bg-red-500/10 dark:text-red-400">
        {explanation.error}
      </p>
    );
  } else if (explanation.result === null || explanation.result === undefined) {
    body = <p className="text-sm text-text-secondary">暂无候选解释。</p>;
  } else {
    body = (
      <pre className="max-h-[50vh] overflow-auto whitespace-pre-wrap break-all rounded-lg bg-card-hover p-3 text-xs text-text-primary">
        {JSON.stringify(explanation.result, null, 2)}
      </pre>
    );
  }
  return (
    <Modal
      isOpen={explanation.open}
      onClose={onClose}
      title="候选解释"
      closeOnEsc
      hideCloseButton
      panelClassName="max-w-2xl"
      footer={
        <Button variant="secondary" onClick={onClose}>
          关闭
        </Button>
      }
    >
      <div className="space-y-3">
        {explanation.selector && (
          <div>
            <p className="text-xs font-medium text-text-secondary">Selector</p>
            <p className="break-all font-mono text-sm text-text-primary">{explanation.selector}</p>
          </div>
        )}
        {body}
      </div>
    </Modal>
  );
}
