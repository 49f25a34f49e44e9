import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { Button } from '../Button';
import { Input } from '../Input';

describe('Button', () => {
  it('does not submit a form unless asked to', async () => {
    const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>测试连接</Button>
        <Button type="submit">保存</Button>
      </form>,
    );
    await userEvent.click(screen.getByRole('button', { name: '测试连接' }));
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('passes other properties and the reference to the button', async () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <Button ref={ref} variant="danger" disabled onClick={onClick} className="w-full">
        删除
      </Button>,
    );
    const button = screen.getByRole('button', { name: '删除' });
    expect(ref.current).toBe(button);
    expect(button).toBeDisabled();
    expect(button.className.endsWith('w-full')).toBe(true);
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('Input', () => {
  it('passes properties and the reference to the text input', async () => {
    const ref = createRef<HTMLInputElement>();
    render(<Input ref={ref} placeholder="请输入 API Key" />);
    const input = screen.getByPlaceholderText('请输入 API Key');
    expect(ref.current).toBe(input);
    await userEvent.type(input, 'abc');
    expect(input).toHaveValue('abc');
  });
});
