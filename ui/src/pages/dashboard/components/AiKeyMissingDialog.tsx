import { Button, Modal } from '../../../components/ui';

export interface AiKeyMissingDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onGoToSettings: () => void;
  onStartAnyway: () => void;
}

/** The warning before a start with no provider key; only its buttons and close mark close it. */
export function AiKeyMissingDialog({ isOpen, onClose, onGoToSettings, onStartAnyway }: AiKeyMissingDialogProps) {
  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="AI 模型还没设置"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            先不启动
          </Button>
          <Button variant="secondary" onClick={onGoToSettings}>
            去设置
          </Button>
          <Button onClick={onStartAnyway}>继续启动</Button>
        </>
      }
    >
      <p className="text-sm leading-6 text-text-primary">
        当前还没有配置任何可用的 API Key。现在启动 OpenClaw 虽然可以成功，但后续 Agent 执行时无法正常调用大模型。
      </p>
      <p className="text-sm leading-6 text-text-primary">
        你可以先去“大模型配置”页补上至少一个 API Key，或者直接继续启动服务。
      </p>
    </Modal>
  );
}
