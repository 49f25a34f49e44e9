// The security page's logic that needs no React: severity labels, ordering, the first
// selection and the manual advice text.
import type { SecurityIssue } from '../../types/security';

const SEVERITY_LABELS: Record<string, string> = { high: '高风险', medium: '中风险', low: '低风险' };
const SEVERITY_RANK: Record<string, number> = { high: 0, medium: 1, low: 2 };

/** The label of a severity; an unknown severity reads as low. */
export function severityLabel(severity: string): string {
  return SEVERITY_LABELS[severity] ?? SEVERITY_LABELS.low;
}

/** The findings stably sorted high, medium, low (unknown severities last). */
export function sortBySeverity(issues: readonly SecurityIssue[]): SecurityIssue[] {
  const rank = (issue: SecurityIssue) => SEVERITY_RANK[issue.severity] ?? 3;
  return [...issues].sort((a, b) => rank(a) - rank(b));
}

/** The ids a fresh scan selects: every finding that can be fixed and is not fixed yet. */
export function initialSelection(issues: readonly SecurityIssue[]): Set<string> {
  return new Set(issues.filter((issue) => issue.fixable && !issue.fixed).map((issue) => issue.id));
}

/** True when the finding's row toggles on a click. */
export function isSelectable(issue: SecurityIssue): boolean {
  return issue.fixable && !issue.fixed;
}

export const GENERAL_ADVICE = [
  '• 将 OpenClaw 服务绑定到 127.0.0.1 而非 0.0.0.0',
  '• 避免在公网环境直接暴露 OpenClaw 端口',
  '• 定期检查已安装技能库的源代码和权限声明',
  '• 为 OpenClaw 设置 Gateway Token 身份验证',
  '• 使用反向代理（如 Nginx）并启用 HTTPS 访问',
  '• 限制 AI 对敏感目录和敏感操作的访问权限',
];

/** The advice built on the page: one numbered block per finding that cannot be fixed here,
 *  in scan order, then the general advice. */
export function buildAdviceText(issues: readonly SecurityIssue[]): string {
  const blocks = issues
    .filter((issue) => !issue.fixable)
    .map((issue, index) => {
      const lines = [`${index + 1}. [${severityLabel(issue.severity)}] ${issue.title}`, `   ${issue.description}`];
      if (issue.detail) lines.push(`   建议: ${issue.detail}`);
      return lines.join('\n');
    });
  return ['以下风险项需要手动处理：', '', blocks.join('\n\n'), '', '通用安全建议：', ...GENERAL_ADVICE].join('\n');
}
