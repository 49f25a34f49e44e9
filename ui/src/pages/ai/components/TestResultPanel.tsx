import { cn } from '../../../lib/cn';
import type { AiTestResult } from '../../../types/ai';
import { CONNECTIVITY_PLACEHOLDER } from '../aiModels';

/** The last connection test of the provider. */
export function TestResultPanel({ result }: { result: AiTestResult }) {
  const target =
    result.model === CONNECTIVITY_PLACEHOLDER ? `${result.provider} API` : `${result.provider}/${result.model}`;
  return (
    <section
      aria-label="连通性测试结果"
      className={cn(
        'flex flex-col gap-2 rounded-xl border p-4 text-sm',
        result.success
          ? 'border-green-300 bg-green-50 text-green-800 dark:border-green-700 dark:bg-green-950/40 dark:text-green-300'
          : 'border-red-300 bg-red-50 text-red-800 dark:border-red-700 dark:bg-red-950/40 dark:text-red-300',
      )}
    >
      <h4 className="font-semibold">{result.success ? '连接成功' : '连接失败'}</h4>
      <p>检测目标：{target}</p>
      {(result.api_type || result.request_path) && (
        <p>
          协议：{result.api_type ?? '未知'}
          {result.request_path ? ` · 端点：${result.request_path}` : ''}
        </p>
      )}
      {result.latency_ms !== null && <p>响应时间：{result.latency_ms}ms</p>}
      {result.response && <pre className="whitespace-pre-wrap font-mono text-xs [overflow-wrap:anywhere]">{result.response}</pre>}
      {result.error && <pre className="whitespace-pre-wrap font-mono text-xs [overflow-wrap:anywhere]">{result.error}</pre>}
    </section>
  );
}
