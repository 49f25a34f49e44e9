// Texts the window's update bar and the about page's notice share.

export const UPDATE_HINT = '下载完成后请退出应用，自行卸载当前版本，再安装最新版。';

/** "{outcome}：{path}", or the outcome alone when no file was written. */
export function outcomeLine(outcome: string, path: string | null | undefined): string {
  return path ? `${outcome}：${path}` : outcome;
}
