// Failure texts, summary forms and the retry test of the shared error module.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  bindProviderFailureHelpers,
  buildMediaSummary,
  formatByteSize,
  formatDuration,
  formatFailureReason,
  isRetryableFailureMessage,
} from "../../resources/media/shared/provider-errors.mjs";

const L = "智谱图片";
const M = "当前模型：glm-4v-flash。";
const S = "当前媒体信息：文件大小约 2.50 MB。";
const { apiFailureMessage, runtimeFailureMessage } = bindProviderFailureHelpers("智谱");

test("size and duration forms", () => {
  const sizes = [
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [Math.round(2.5 * 1024 * 1024), "2.50 MB"],
    [Math.round(12.5 * 1024 * 1024), "12.5 MB"],
    [3 * 1024 ** 3, "3.00 GB"],
    [2048 * 1024 ** 3, "2048.0 GB"],
  ];
  for (const [bytes, want] of sizes) {
    assert.equal(formatByteSize(bytes), want, `${bytes} bytes`);
  }
  const durations = [
    [9.5, "9.50 秒"],
    [12.34, "12.3 秒"],
    [65, "1 分 5.0 秒"],
    [132, "2 分 12 秒"],
    [179.7, "2 分 59 秒"],
    [3600, "60 分 0.0 秒"],
  ];
  for (const [seconds, want] of durations) {
    assert.equal(formatDuration(seconds), want, `${seconds} s`);
  }
});

test("media summary joins the known parts", () => {
  const cases = [
    [null, ""],
    [{ sizeBytes: 0, durationSeconds: null, width: null, height: null }, ""],
    [{ sizeBytes: 512 }, "当前媒体信息：文件大小约 512 B。"],
    [
      { sizeBytes: Math.round(2.5 * 1024 * 1024), durationSeconds: 132, width: 1920, height: 1080 },
      "当前媒体信息：文件大小约 2.50 MB，时长约 2 分 12 秒，分辨率 1920x1080。",
    ],
    [{ sizeBytes: 0, durationSeconds: 9.5, width: 640, height: 0 }, "当前媒体信息：时长约 9.50 秒。"],
  ];
  for (const [info, want] of cases) {
    assert.equal(buildMediaSummary(info), want, JSON.stringify(info));
  }
});

test("failure reason of errors and other values", () => {
  assert.equal(formatFailureReason(new Error("boom")), "boom");
  assert.equal(formatFailureReason("plain"), "plain");
  assert.equal(formatFailureReason(42), "42");
  assert.equal(formatFailureReason(undefined), "undefined");
});

test("retry test both ways", () => {
  const retryable = [
    "HTTP 429", "Rate limit reached", "Too Many Requests", "server overloaded", "Busy", "temporarily unavailable",
    "The operation was aborted due to timeout", "request timed out", "fetch failed", "Network error",
    "socket hang up", "read ECONNRESET", "connect ECONNREFUSED 127.0.0.1:9",
  ];
  for (const text of retryable) {
    assert.equal(isRetryableFailureMessage(text), true, text);
  }
  const final = [
    "", "invalid request", "HTTP 500", `${L}识别失败：模型当前繁忙或触发限流。${M}建议稍后重试，或切换到同能力的其他模型。`,
  ];
  for (const text of final) {
    assert.equal(isRetryableFailureMessage(text), false, text);
  }
});

test("API failure rules, first match wins", () => {
  const base = { label: L, model: "glm-4v-flash", converted: false, summary: S };
  const keyText = `${L}识别失败：智谱 API Key 无效、已过期，或当前账号没有该模型权限。请在管理台“多模态内置脚本配置”中更新 API Key。${M}${S}`;
  const cases = [
    ["401 whatever the message", { status: 401, message: "payload too large" }, keyText],
    ["403", { status: 403, message: "" }, keyText],
    ["api_key in the message", { status: 500, message: "Invalid API_KEY" }, keyText],
    ["api-key in the message", { status: 500, message: "missing api-key" }, keyText],
    ["令牌", { status: 500, message: "令牌已过期" }, keyText],
    ["413", { status: 413, message: "" }, `${L}识别失败：文件体积过大，接口拒绝处理。${S}${M}`],
    ["超过限制", { status: 500, message: "图片超过限制" }, `${L}识别失败：文件体积过大，接口拒绝处理。${S}${M}`],
    ["429", { status: 429, message: "slow down" },
      `${L}识别失败：模型当前繁忙或触发限流。${M}建议稍后重试，或切换到同能力的其他模型。`],
    ["繁忙", { status: 500, message: "系统繁忙" },
      `${L}识别失败：模型当前繁忙或触发限流。${M}建议稍后重试，或切换到同能力的其他模型。`],
    ["codec, not converted", { status: 400, message: "Unknown codec" },
      `${L}识别失败：当前文件格式、封装或编码不被接口接受。${S}建议改用更常见的格式后再试。`],
    ["codec, converted", { status: 400, message: "Unknown codec", converted: true },
      `${L}识别失败：当前文件格式、封装或编码不被接口接受。脚本已尝试自动转码/归一化后再上传。${S}建议改用更常见的格式后再试。`],
    ["400 with a message", { status: 400, message: "  bad field  " }, `${L}识别失败：接口返回参数错误。bad field ${M}${S}`],
    ["400 with an empty message", { status: 400, message: "" },
      `${L}识别失败：接口返回参数错误。请检查模型是否支持当前媒体类型。 ${M}${S}`],
    ["400 empty, no model, no summary", { status: 400, message: "", model: "", summary: "" },
      `${L}识别失败：接口返回参数错误。请检查模型是否支持当前媒体类型。`],
    ["500 with an empty body", { status: 500, message: "" }, `${L}识别失败：HTTP 500。${M}${S}`],
    ["no status", { status: undefined, message: "" }, `${L}识别失败：HTTP unknown。${M}${S}`],
    ["500 with a message", { status: 500, message: "internal" }, `${L}识别失败：internal。${M}${S}`],
  ];
  for (const [name, fields, want] of cases) {
    assert.equal(apiFailureMessage({ ...base, ...fields }), want, name);
  }
});

test("runtime failure rules, first match wins", () => {
  const base = { label: L, model: "glm-4v-flash", converted: false, summary: S };
  const abort = new DOMException("The operation was aborted due to timeout", "TimeoutError");
  const plainAbort = new DOMException("This operation was aborted", "AbortError");
  const timeoutText = `${L}识别失败：请求超时。${M}${S}建议缩短媒体时长、降低体积，或稍后重试。`;
  const cases = [
    ["a timeout abort", { error: abort }, timeoutText],
    ["an abort without the word", { error: Object.assign(new Error("stopped"), { name: "AbortError" }) }, timeoutText],
    ["a plain abort", { error: plainAbort }, timeoutText],
    ["超时", { error: new Error("请求超时了") }, timeoutText],
    ["fetch failed", { error: new TypeError("fetch failed") },
      `${L}识别失败：无法连接智谱接口。请检查网络、代理和 Base URL 配置。${S}`],
    ["an ffmpeg failure", { error: new Error("视频格式转换失败，请确认系统已安装 ffmpeg：Invalid data") },
      `${L}预处理失败：视频格式转换失败，请确认系统已安装 ffmpeg：Invalid data。请先确认本机已安装并可调用对应的媒体工具。`],
    ["unsupported, converted", { error: new Error("unsupported pixel layout"), converted: true },
      `${L}识别失败：当前文件格式或编码不受支持。脚本已尝试自动转码/归一化。${S}`],
    ["unsupported, not converted", { error: new Error("unsupported pixel layout") },
      `${L}识别失败：当前文件格式或编码不受支持。${S}`],
    ["anything else", { error: new Error("ENOENT: no such file") }, `${L}识别失败：ENOENT: no such file。${M}${S}`],
    ["anything else, nothing more known", { error: "odd", model: "", summary: "" }, `${L}识别失败：odd。`],
    ["a text already ending in a full stop", { error: new Error("图片预处理后仍超出限制：压缩后文件仍然过大。请手动压缩图片后再试。"), summary: "" },
      `${L}识别失败：图片预处理后仍超出限制：压缩后文件仍然过大。请手动压缩图片后再试。${M}`],
  ];
  for (const [name, fields, want] of cases) {
    assert.equal(runtimeFailureMessage({ ...base, ...fields }), want, name);
  }
});
