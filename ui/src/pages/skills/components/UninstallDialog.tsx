import { LoaderCircle } from 'lucide-react';

import { Button, Modal } from '../../../components/ui';
import type { SkillListItem } from '../../../types/skills';

export interface UninstallDialogProps {
  item: SkillListItem | null;
  uninstalling: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The confirmation before an uninstall; it stays open while the uninstall runs. */
export function UninstallDialog({ item, uninstalling, onCancel, onConfirm }: UninstallDialogProps) {
  return (
    <Modal
      isOpen={item !== null}
      onClose={onCancel}
      title="确认卸载技能"
      hideCloseButton={uninstalling}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel} disabled={uninstalling}>
            取消
          </Button>
          <Button variant="danger" onClick={onConfirm} disabled={uninstalling}>
            {uninstalling && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
            {uninstalling ? '卸载中...' : '确定卸载'}
          </Button>
        </>
      }
    >
      <p className="text-sm text-text-primary">{`确定要卸载技能“${item?.name ?? ''}”吗？`}</p>
      <p className="text-sm text-text-secondary">卸载后将移除当前技能的安装记录，并清理本地保存的技能配置。</p>
    </Modal>
  );
}
