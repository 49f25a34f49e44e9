import { beforeEach, describe, expect, it, vi } from 'vitest';

import { invoke, isInsideApp, openDialog } from '../bridge';
import { openPathPicker } from '../pathPicker';

vi.mock('../bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge')>()),
  invoke: vi.fn(),
  isInsideApp: vi.fn(),
  openDialog: vi.fn(),
}));

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  vi.mocked(openDialog).mockReset();
  vi.mocked(openDialog).mockResolvedValue('/chosen');
  vi.mocked(isInsideApp).mockReturnValue(true);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('openPathPicker', () => {
  it.each([
    ['a blank path asks nothing and opens without a default', '  ', null, undefined, false],
    ['a resolved path is trimmed', ' ~/a ', ' /home/me/a ', '/home/me/a', true],
    ['a null answer means no default', '~/a', null, undefined, true],
    ['an empty answer likewise', '~/a', '  ', undefined, true],
  ])('%s', async (_name, typed, resolved, want, asked) => {
    vi.mocked(invoke).mockResolvedValue(resolved);
    await expect(openPathPicker({ directory: true, defaultPath: typed })).resolves.toBe('/chosen');
    expect(vi.mocked(invoke).mock.calls.length).toBe(asked ? 1 : 0);
    if (asked) {
      expect(invoke).toHaveBeenCalledWith('resolve_dialog_default_path', { rawPath: typed.trim(), directory: true });
    }
    expect(openDialog).toHaveBeenCalledWith(want === undefined ? { directory: true } : { directory: true, defaultPath: want });
  });

  it('keeps the typed text and warns when the core cannot resolve it', async () => {
    vi.mocked(invoke).mockRejectedValue('boom');
    vi.mocked(openDialog).mockResolvedValue(null);
    await expect(openPathPicker({ multiple: true, defaultPath: ' rel/x ' })).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledWith('resolve_dialog_default_path', { rawPath: 'rel/x', directory: false });
    expect(openDialog).toHaveBeenCalledWith({ multiple: true, defaultPath: 'rel/x' });
    expect(console.warn).toHaveBeenCalledWith('解析选择器默认路径失败:', 'boom');
  });
});
