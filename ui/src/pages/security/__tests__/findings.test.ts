import { describe, expect, it } from 'vitest';

import type { SecurityIssue } from '../../../types/security';
import { buildAdviceText, initialSelection, severityLabel, sortBySeverity } from '../findings';

function issue(id: string, severity: string, extra: Partial<SecurityIssue> = {}): SecurityIssue {
  return {
    id,
    title: `标题 ${id}`,
    description: `描述 ${id}`,
    severity,
    fixable: false,
    fixed: false,
    category: 'service',
    detail: null,
    ...extra,
  };
}

const NO_HTTPS: SecurityIssue = {
  id: 'no_https',
  title: '服务未使用 HTTPS 加密',
  description: 'OpenClaw Gateway 使用 HTTP 明文传输，通信内容（含 API Key）可能被中间人窃取。',
  severity: 'low',
  fixable: false,
  fixed: false,
  category: 'service',
  detail: '如果通过公网访问，建议使用 Nginx/Caddy 反向代理并启用 HTTPS。本地开发环境可忽略此项。',
};

const GENERAL = [
  '通用安全建议：',
  '• 将 OpenClaw 服务绑定到 127.0.0.1 而非 0.0.0.0',
  '• 避免在公网环境直接暴露 OpenClaw 端口',
  '• 定期检查已安装技能库的源代码和权限声明',
  '• 为 OpenClaw 设置 Gateway Token 身份验证',
  '• 使用反向代理（如 Nginx）并启用 HTTPS 访问',
  '• 限制 AI 对敏感目录和敏感操作的访问权限',
].join('\n');

describe('security findings', () => {
  it('labels severities and reads an unknown one as low', () => {
    expect(['high', 'medium', 'low', 'odd'].map(severityLabel)).toEqual(['高风险', '中风险', '低风险', '低风险']);
  });

  it('sorts by severity and keeps the scan order within one', () => {
    const list = [issue('a', 'low'), issue('b', 'high'), issue('c', 'medium'), issue('d', 'high'), issue('e', 'low')];
    expect(sortBySeverity(list).map((i) => i.id)).toEqual(['b', 'd', 'c', 'a', 'e']);
  });

  it('selects the fixable findings that are not fixed', () => {
    const list = [
      issue('no_gateway_token', 'high', { fixable: true }),
      issue('env_file_perms', 'medium', { fixable: true, fixed: true }),
      issue('public_ip', 'high'),
    ];
    expect([...initialSelection(list)]).toEqual(['no_gateway_token']);
  });

  it('builds the advice for a list of only no_https', () => {
    expect(buildAdviceText([NO_HTTPS])).toBe(
      '以下风险项需要手动处理：\n\n' +
        '1. [低风险] 服务未使用 HTTPS 加密\n' +
        '   OpenClaw Gateway 使用 HTTP 明文传输，通信内容（含 API Key）可能被中间人窃取。\n' +
        '   建议: 如果通过公网访问，建议使用 Nginx/Caddy 反向代理并启用 HTTPS。本地开发环境可忽略此项。\n\n' +
        GENERAL,
    );
  });

  it('numbers the findings that cannot be fixed here, in scan order, a detail only where given', () => {
    const list = [
      issue('x', 'high', { detail: '改' }),
      issue('no_gateway_token', 'high', { fixable: true }),
      issue('y', 'medium'),
    ];
    expect(buildAdviceText(list)).toBe(
      '以下风险项需要手动处理：\n\n' +
        '1. [高风险] 标题 x\n   描述 x\n   建议: 改\n\n' +
        '2. [中风险] 标题 y\n   描述 y\n\n' +
        GENERAL,
    );
  });
});
