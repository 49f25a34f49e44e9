import { LoaderCircle } from 'lucide-react';

import { Button, Modal } from '../../../components/ui';

export interface DeleteProviderDialogProps {
  name: string | null;
  saving: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

/** The confirmation before a custom provider is deleted. */
export function DeleteProviderDialog({ name, saving, onConfirm, onClose }: DeleteProviderDialogProps) {
  return (
    <Modal
      isOpen={name !== null}
      onClose={onClose}
      title="删除自定义服务商"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button variant="danger" disabled={saving} onClick={onConfirm}>
            {saving && <LoaderCircle size={14} className="animate-spin" />}
            确认删除
          </Button>
        </>
      }
    >
      <p className="text-sm text-text-primary">
        确认删除自定义服务商 <strong>{name}</strong> 吗？
      </p>
      <p className="text-xs text-text-secondary">删除后会一并移除该 Provider 的模型列表、关联密钥以及默认模型引用。</p>
    </Modal>
  );
}
