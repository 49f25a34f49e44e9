// Chinese failure texts of the built-in media scripts: the media summary, the retry test and
// the API and runtime failure messages. The first matching rule of each table wins.

/** "512 B", "2.50 MB", "12.5 MB". */
export function formatByteSize(bytes) {
  if (bytes < 1024) {
    return `${bytes} B`;
  }
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? value.toFixed(1) : value.toFixed(2)} ${units[unit]}`;
}

/** "9.50 秒", "1 分 5.0 秒", "2 分 12 秒". */
export function formatDuration(seconds) {
  if (seconds < 60) {
    return `${seconds >= 10 ? seconds.toFixed(1) : seconds.toFixed(2)} 秒`;
  }
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  // Cut rather than rounded, so the seconds never read "60".
  const restText = rest >= 10 ? String(Math.floor(rest)) : (Math.floor(rest * 10) / 10).toFixed(1);
  return `${minutes} 分 ${restText} 秒`;
}

function isPositive(value) {
  return typeof value === "number" && Number.isFinite(value) && value > 0;
}

/** "当前媒体信息：文件大小约 …，时长约 …，分辨率 WxH。", or "" when nothing is known. */
export function buildMediaSummary(info) {
  if (!info) {
    return "";
  }
  const parts = [];
  if (isPositive(info.sizeBytes)) {
    parts.push(`文件大小约 ${formatByteSize(info.sizeBytes)}`);
  }
  if (isPositive(info.durationSeconds)) {
    parts.push(`时长约 ${formatDuration(info.durationSeconds)}`);
  }
  if (isPositive(info.width) && isPositive(info.height)) {
    parts.push(`分辨率 ${info.width}x${info.height}`);
  }
  return parts.length ? `当前媒体信息：${parts.join("，")}。` : "";
}

/** The error's message, or the value as text. */
export function formatFailureReason(error) {
  if (error && typeof error === "object" && typeof error.message === "string") {
    return error.message;
  }
  return String(error);
}

const RETRYABLE = [
  "429", "rate limit", "too many requests", "overload", "busy", "temporar", "timeout",
  "timed out", "fetch failed", "network", "socket", "econnreset", "connect",
];

/** Whether a failure with this message may be tried again. */
export function isRetryableFailureMessage(text) {
  const lower = String(text ?? "").toLowerCase();
  return RETRYABLE.some((needle) => lower.includes(needle));
}

function containsAny(lower, needles) {
  return needles.some((needle) => lower.includes(needle));
}

const AUTH_PATTERN = /unauthorized|api[\s_-]?key|forbidden|auth|鉴权|令牌|token|access denied|accesskey/;
const TOO_LARGE = ["too large", "payload too large", "request entity too large", "超出", "超过限制"];
const BUSY = ["rate limit", "too many requests", "overload", "busy", "繁忙", "限流"];
const API_UNSUPPORTED = [
  "not supported", "unsupported", "invalid file format", "format is not supported", "unsupported format", "codec",
];
const TIMEOUT = ["aborted", "timeout", "timed out", "超时"];
const UNREACHABLE = ["fetch failed", "network", "socket", "econnreset", "enotfound", "connect"];
const TOOLS = ["ffmpeg", "ffprobe", "sips"];
const RUNTIME_UNSUPPORTED = ["not supported", "unsupported", "invalid file format", "codec"];

function modelText(model) {
  return model ? `当前模型：${model}。` : "";
}

/** `text` and a full stop, without doubling one the text already ends with. */
function sentence(text) {
  return text.endsWith("。") ? text : `${text}。`;
}

function isAbort(error) {
  return Boolean(error && typeof error === "object" && (error.name === "AbortError" || error.name === "TimeoutError"));
}

/**
 * The two message builders for one provider label P:
 * - apiFailureMessage({label, model, status, message, converted, summary}) for a reply outside 2xx;
 * - runtimeFailureMessage({label, model, error, converted, summary}) for anything else that failed.
 */
export function bindProviderFailureHelpers(providerLabel) {
  function apiFailureMessage({ label, model, status, message, converted, summary }) {
    const L = label;
    const M = modelText(model);
    const S = summary ?? "";
    const msg = String(message ?? "").trim();
    const lower = msg.toLowerCase();
    if (status === 401 || status === 403 || AUTH_PATTERN.test(lower)) {
      return `${L}识别失败：${providerLabel} API Key 无效、已过期，或当前账号没有该模型权限。请在管理台“多模态内置脚本配置”中更新 API Key。${M}${S}`;
    }
    if (status === 413 || containsAny(lower, TOO_LARGE)) {
      return `${L}识别失败：文件体积过大，接口拒绝处理。${S}${M}`;
    }
    if (status === 429 || containsAny(lower, BUSY)) {
      return `${L}识别失败：模型当前繁忙或触发限流。${M}建议稍后重试，或切换到同能力的其他模型。`;
    }
    if (containsAny(lower, API_UNSUPPORTED)) {
      const C = converted ? "脚本已尝试自动转码/归一化后再上传。" : "";
      return `${L}识别失败：当前文件格式、封装或编码不被接口接受。${C}${S}建议改用更常见的格式后再试。`;
    }
    if (status === 400) {
      return `${L}识别失败：接口返回参数错误。${msg || "请检查模型是否支持当前媒体类型。"} ${M}${S}`.trim();
    }
    const reason = msg || `HTTP ${status ?? "unknown"}`;
    return `${L}识别失败：${sentence(reason)}${M}${S}`.trim();
  }

  function runtimeFailureMessage({ label, model, error, converted, summary }) {
    const L = label;
    const M = modelText(model);
    const S = summary ?? "";
    const r = formatFailureReason(error);
    const lower = r.toLowerCase();
    if (isAbort(error) || containsAny(lower, TIMEOUT)) {
      return `${L}识别失败：请求超时。${M}${S}建议缩短媒体时长、降低体积，或稍后重试。`;
    }
    if (containsAny(lower, UNREACHABLE)) {
      return `${L}识别失败：无法连接${providerLabel}接口。请检查网络、代理和 Base URL 配置。${S}`;
    }
    if (containsAny(lower, TOOLS)) {
      return `${L}预处理失败：${sentence(r)}请先确认本机已安装并可调用对应的媒体工具。`;
    }
    if (containsAny(lower, RUNTIME_UNSUPPORTED)) {
      const C = converted ? "脚本已尝试自动转码/归一化。" : "";
      return `${L}识别失败：当前文件格式或编码不受支持。${C}${S}`;
    }
    return `${L}识别失败：${sentence(r)}${M}${S}`.trim();
  }

  return { apiFailureMessage, runtimeFailureMessage };
}
