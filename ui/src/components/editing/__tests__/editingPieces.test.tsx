import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { parseCommaList } from '../commaList';
import { TextEditor, type TextEditorProps } from '../TextEditor';
import { chosenToolOptions, DEFAULT_TOOL_GROUPS, SINGLE_TOOL_OPTIONS, TOOL_GROUP_OPTIONS, toolPickerButtonText } from '../toolCatalog';
import { ToolPicker, useCloseOnOutsidePress } from '../ToolPicker';

describe('parseCommaList', () => {
  const cases: { name: string; text: string; want: string[] }[] = [
    { name: 'empty', text: '', want: [] },
    { name: 'blanks and empty pieces', text: ' , ,, ', want: [] },
    { name: 'trimmed pieces', text: ' @a ,b,  c ', want: ['@a', 'b', 'c'] },
    { name: 'repeats keep the first', text: 'b, a, b ,a', want: ['b', 'a'] },
    { name: 'no comma', text: '  @coder  ', want: ['@coder'] },
    { name: 'full-width comma is not a separator', text: 'a，b', want: ['a，b'] },
  ];
  for (const c of cases) {
    it(c.name, () => expect(parseCommaList(c.text)).toEqual(c.want));
  }
});

describe('tool vocabulary', () => {
  it('offers the twelve groups, then the single tools, each id once', () => {
    expect(DEFAULT_TOOL_GROUPS.map((g) => g.title)).toEqual(['工具组', '单个工具']);
    expect(TOOL_GROUP_OPTIONS).toHaveLength(12);
    expect(TOOL_GROUP_OPTIONS.every((o) => o.id.startsWith('group:'))).toBe(true);
    const ids = [...TOOL_GROUP_OPTIONS, ...SINGLE_TOOL_OPTIONS].map((o) => o.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(SINGLE_TOOL_OPTIONS[0]).toEqual({ id: 'read', label: '读取文件', description: '读取工作区内文件内容。' });
    expect(SINGLE_TOOL_OPTIONS.at(-1)?.id).toBe('agents_list');
  });

  const cases: { name: string; chosen: string[]; want: string }[] = [
    { name: 'nothing chosen', chosen: [], want: '请选择' },
    { name: 'one tool', chosen: ['read'], want: '读取文件' },
    { name: 'two tools', chosen: ['read', 'group:fs'], want: '读取文件、文件操作' },
    { name: 'three tools', chosen: ['read', 'write', 'exec'], want: '读取文件、写入文件 等 3 项' },
    { name: 'an unknown id stands as its label', chosen: ['plugin_tool', 'read'], want: 'plugin_tool、读取文件' },
  ];
  for (const c of cases) {
    it(`button text: ${c.name}`, () => {
      expect(toolPickerButtonText(chosenToolOptions(c.chosen, DEFAULT_TOOL_GROUPS), '请选择')).toBe(c.want);
    });
  }
});

function PickerHarness({ initial = [] as string[], onToggled = (_: string) => {} }) {
  const [chosen, setChosen] = useState(initial);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(ref, open, () => setOpen(false));
  return (
    <div>
      <p>outside</p>
      <ToolPicker
        title="允许的工具"
        selected={chosen}
        open={open}
        onOpenChange={setOpen}
        containerRef={ref}
        onClear={() => setChosen([])}
        onToggle={(id) => {
          onToggled(id);
          setChosen((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));
        }}
      />
    </div>
  );
}

describe('ToolPicker', () => {
  it('toggles options, shows badges, clears and closes on an outside press', async () => {
    const user = userEvent.setup();
    const toggled = vi.fn();
    render(<PickerHarness initial={['my_plugin_tool']} onToggled={toggled} />);
    const picker = screen.getByRole('group', { name: '允许的工具' });
    const badges = within(picker).getByRole('list');
    expect(within(badges).getAllByRole('listitem').map((b) => b.textContent)).toEqual(['my_plugin_tool']);

    await user.click(within(picker).getByRole('button', { name: 'my_plugin_tool' }));
    const list = screen.getByRole('listbox', { name: '允许的工具' });
    expect(within(list).getByRole('group', { name: '工具组' })).toBeInTheDocument();
    const exec = within(list).getByRole('option', { name: /执行命令/ });
    expect(exec).toHaveTextContent('运行 shell 命令。');
    expect(exec).toHaveAttribute('aria-selected', 'false');
    await user.click(exec);
    expect(toggled).toHaveBeenLastCalledWith('exec');
    expect(within(list).getByRole('option', { name: /执行命令/ })).toHaveAttribute('aria-selected', 'true');
    expect(within(picker).getByRole('button', { name: 'my_plugin_tool、执行命令' })).toBeInTheDocument();

    await user.click(screen.getByText('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();

    await user.click(within(picker).getByRole('button', { name: '清空' }));
    expect(within(picker).getByRole('button', { name: '请选择' })).toBeInTheDocument();
    expect(within(picker).queryByRole('button', { name: '清空' })).toBeNull();
    expect(within(picker).queryByRole('list')).toBeNull();
  });
});

function EditorHarness(props: Partial<TextEditorProps> & { initial?: string }) {
  const [value, setValue] = useState(props.initial ?? 'start');
  return (
    <>
      <TextEditor dialogTitle="编辑 AGENTS.md" {...props} value={value} onChange={setValue} />
      <output aria-label="page value">{value}</output>
    </>
  );
}

describe('TextEditor', () => {
  it('closes the dialog with "关闭", keeping the text and saving nothing', async () => {
    const user = userEvent.setup();
    const onSave = vi.fn();
    const onBlur = vi.fn();
    render(<EditorHarness onSave={onSave} onBlur={onBlur} />);
    await user.click(screen.getByRole('button', { name: '编辑' }));
    const dialog = screen.getByRole('dialog', { name: '编辑 AGENTS.md' });
    await user.type(within(dialog).getByRole('textbox'), ' more');
    await user.click(within(dialog).getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByLabelText('page value')).toHaveTextContent('start more');
    expect(screen.getByRole('textbox', { name: '编辑 AGENTS.md' })).toHaveValue('start more');
    expect(onSave).not.toHaveBeenCalled();
    expect(onBlur).not.toHaveBeenCalled();
  });

  it('keeps the dialog open when the save answers false and closes it otherwise', async () => {
    const user = userEvent.setup();
    const answers: (boolean | undefined)[] = [false, undefined];
    const onSave = vi.fn(async () => answers.shift());
    render(<EditorHarness onSave={onSave} />);
    await user.click(screen.getByRole('button', { name: '编辑' }));
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onSave).toHaveBeenCalledTimes(2);
  });

  const flagCases: { name: string; props: Partial<TextEditorProps>; save: 'enabled' | 'disabled' | 'absent'; close: boolean; label: string }[] = [
    { name: 'plain', props: { onSave: () => {} }, save: 'enabled', close: true, label: '保存' },
    { name: 'read-only', props: { onSave: () => {}, readOnly: true }, save: 'disabled', close: true, label: '保存' },
    { name: 'save disabled', props: { onSave: () => {}, saveDisabled: true }, save: 'disabled', close: true, label: '保存' },
    { name: 'saving', props: { onSave: () => {}, saving: true }, save: 'disabled', close: false, label: '保存中...' },
    { name: 'no save action', props: {}, save: 'absent', close: true, label: '保存' },
  ];
  for (const c of flagCases) {
    it(`dialog buttons: ${c.name}`, async () => {
      const user = userEvent.setup();
      render(<EditorHarness {...c.props} />);
      await user.click(screen.getByRole('button', { name: '编辑' }));
      const dialog = screen.getByRole('dialog');
      const close = within(dialog).getByRole('button', { name: '关闭' });
      expect(close).toHaveProperty('disabled', !c.close);
      const save = within(dialog).queryByRole('button', { name: c.label });
      if (c.save === 'absent') expect(save).toBeNull();
      else expect(save).toHaveProperty('disabled', c.save === 'disabled');
    });
  }

  it('calls the leave action on blur and honours read-only and disabled', async () => {
    const user = userEvent.setup();
    const onBlur = vi.fn();
    const { rerender } = render(<TextEditor dialogTitle="t" value="x" onChange={() => {}} onBlur={onBlur} readOnly />);
    const area = screen.getByRole('textbox', { name: 't' });
    expect(area).toHaveAttribute('readonly');
    await user.click(area);
    await act(async () => area.blur());
    expect(onBlur).toHaveBeenCalledTimes(1);
    rerender(<TextEditor dialogTitle="t" value="x" onChange={() => {}} disabled expandTooltip="查看" />);
    expect(screen.getByRole('textbox', { name: 't' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '查看' })).toBeDisabled();
  });
});
