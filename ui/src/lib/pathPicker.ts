// The shell's file and folder picker, shared by the pages that let the user choose a path.
import { BackendApi } from './api';
import { openDialog, type OpenDialogOptions } from './bridge';

/**
 * Opens the picker at the place the core resolves for the typed default path (nothing for a
 * blank one; the typed text itself when the core cannot resolve it). Null when cancelled, one
 * path, or a list of paths.
 */
export async function openPathPicker(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const { defaultPath: typed, ...rest } = options;
  const trimmed = typed?.trim() ?? '';
  let defaultPath: string | undefined;
  if (trimmed !== '') {
    try {
      const resolved = await BackendApi.resolveDialogDefaultPath(trimmed, options.directory === true);
      const text = typeof resolved === 'string' ? resolved.trim() : '';
      defaultPath = text === '' ? undefined : text;
    } catch (error) {
      console.warn('解析选择器默认路径失败:', error);
      defaultPath = trimmed;
    }
  }
  return openDialog(defaultPath === undefined ? rest : { ...rest, defaultPath });
}
