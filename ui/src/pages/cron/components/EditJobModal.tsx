import { LoaderCircle } from 'lucide-react';
import type { FormEvent } from 'react';

import { Button, Modal } from '../../../components/ui';
import type { JobForm } from '../cronView';
import { JobFormFields, type JobFormChoices } from './JobFormFields';
import { MessageBox } from './MessageBox';

export interface EditJobModalProps {
  isOpen: boolean;
  form: JobForm;
  onChange: (change: (form: JobForm) => JobForm) => void;
  choices: JobFormChoices;
  saving: boolean;
  /** A failure of the save, shown in the modal since the page's box lies under it. */
  error: string | null;
  onClose: () => void;
  onSave: () => void;
}

export function EditJobModal({ isOpen, form, onChange, choices, saving, error, onClose, onSave }: EditJobModalProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSave();
  };
  return (
    <Modal
      isOpen={isOpen}
      onClose={() => {
        if (!saving) onClose();
      }}
      hideCloseButton={saving}
      title="编辑 Cron 任务"
      panelClassName="max-w-3xl"
      footer={
        <>
          <Button variant="secondary" disabled={saving} onClick={onClose}>
            取消
          </Button>
          <Button type="submit" form="cron-edit-form" disabled={saving}>
            {saving && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
            保存修改
          </Button>
        </>
      }
    >
      <form id="cron-edit-form" aria-label="编辑 Cron 任务" onSubmit={submit} className="space-y-4">
        <JobFormFields form={form} onChange={onChange} choices={choices} variant="edit" disabled={saving} />
      </form>
      {error && <MessageBox kind="error" text={error} />}
    </Modal>
  );
}
