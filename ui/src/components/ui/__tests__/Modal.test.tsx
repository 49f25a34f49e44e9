import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import { Modal, type ModalProps } from '../Modal';

function renderModal(props: Partial<ModalProps> = {}) {
  const onClose = vi.fn();
  const utils = render(
    <Modal isOpen title="删除技能" onClose={onClose} {...props}>
      <p>确定要删除这个技能吗？</p>
    </Modal>,
  );
  return { onClose, ...utils };
}

const overlay = () => screen.getByRole('dialog', { name: '删除技能' }).parentElement!;

describe('Modal', () => {
  it('renders nothing while closed', () => {
    renderModal({ isOpen: false });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('renders at the end of the body with its title and content', () => {
    const { container } = renderModal();
    const dialog = screen.getByRole('dialog', { name: '删除技能' });
    expect(container).not.toContainElement(dialog);
    expect(document.body.lastElementChild).toContainElement(dialog);
    expect(screen.getByText('确定要删除这个技能吗？')).toBeInTheDocument();
  });

  it('ignores Escape and overlay clicks by default', async () => {
    const { onClose } = renderModal();
    await userEvent.keyboard('{Escape}');
    await userEvent.click(overlay());
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('closes on Escape when asked, and stops listening once closed', async () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <Modal isOpen closeOnEsc title="删除技能" onClose={onClose} />,
    );
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    rerender(<Modal isOpen={false} closeOnEsc title="删除技能" onClose={onClose} />);
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on an overlay click when asked, but not on a click inside the panel', async () => {
    const { onClose } = renderModal({ closeOnOverlayClick: true });
    await userEvent.click(screen.getByText('确定要删除这个技能吗？'));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(overlay());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes from its close button unless that is hidden', async () => {
    const { onClose, unmount } = renderModal();
    await userEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    renderModal({ hideCloseButton: true });
    expect(screen.queryByRole('button', { name: '关闭' })).not.toBeInTheDocument();
  });

  it('shows a footer only when given', () => {
    const { unmount } = renderModal();
    expect(screen.queryByRole('button', { name: '确定' })).not.toBeInTheDocument();
    unmount();
    renderModal({ footer: <button type="button">确定</button> });
    expect(screen.getByRole('button', { name: '确定' })).toBeInTheDocument();
  });
});
