import { Plus } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button, Input, Modal } from '../../../components/ui';

export interface AddAccountDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Returns a refusal text, or null when the account was added. */
  onAdd: (id: string, name: string) => string | null;
}

export function AddAccountDialog({ isOpen, onClose, onAdd }: AddAccountDialogProps) {
  const [id, setId] = useState('');
  const [name, setName] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    if (isOpen) {
      setId('');
      setName('');
      setMessage(null);
    }
  }, [isOpen]);
  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="新增账号"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button onClick={() => setMessage(onAdd(id, name))}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            添加
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-1.5">
        <label htmlFor="new-account-id" className="text-sm font-medium text-text-primary">
          账号 ID<span className="ml-0.5 text-red-500 dark:text-red-400">*</span>
        </label>
        <Input
          id="new-account-id"
          name="new-account-id"
          placeholder="例如 main、sales、support"
          value={id}
          onChange={(event) => {
            setId(event.target.value);
            setMessage(null);
          }}
        />
        <p className="text-xs text-text-secondary">用于代理绑定和路由识别，建议使用英文、小写、数字与短横线。</p>
        {message && (
          <p role="alert" className="text-xs text-red-600 dark:text-red-400">
            {message}
          </p>
        )}
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor="new-account-name" className="text-sm font-medium text-text-primary">
          显示名称
        </label>
        <Input
          id="new-account-name"
          name="new-account-name"
          placeholder="例如 海外客服号"
          value={name}
          onChange={(event) => {
            setName(event.target.value);
            setMessage(null);
          }}
        />
      </div>
    </Modal>
  );
}
