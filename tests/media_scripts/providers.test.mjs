// The provider scripts as OpenClaw runs them: the deployed entry scripts in child processes,
// talking to a fake provider API on 127.0.0.1.
import assert from "node:assert/strict";
import { promises as fs } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import {
  HANG,
  modelScriptDir,
  noiseImage,
  rampVideo,
  runNode,
  startFakeProvider,
  stateWithSettings,
  tempDir,
  toneAudio,
} from "./support.mjs";

const KEY = "sk-test-0123456789";
const ABILITY_SCRIPT = { image: "image-understanding", video: "video-understanding", audio: "audio-transcription" };
let media;
let work;

before(async () => {
  // One set of media for the whole file, made with the real ffmpeg.
  work = await fs.mkdtemp(path.join(os.tmpdir(), "vexlan-media-files-"));
  media = {
    image: await noiseImage(path.join(work, "photo.png"), 32, 24, "rgb24", 3),
    video: await rampVideo(path.join(work, "clip.mp4"), 1, 50),
    audio: await toneAudio(path.join(work, "voice.wav"), 1, 16000, 1),
    clip20: await rampVideo(path.join(work, "clip20.mp4"), 20, 10, { fps: 2, size: "32x32", audio: true }),
    clip100: await rampVideo(path.join(work, "clip100.mp4"), 100, 2, { fps: 1, size: "32x32" }),
  };
});

after(() => fs.rm(work, { recursive: true, force: true }));

function script(provider, ability) {
  return path.join(modelScriptDir(), provider, `${provider}-${ABILITY_SCRIPT[ability]}.mjs`);
}

/**
 * A module loaded before the script that writes each wait it makes through
 * node:timers/promises' setTimeout, in milliseconds, as a line of the file VEXLAN_TEST_WAIT_LOG.
 */
const WAIT_RECORDER = `
const fs = require("node:fs");
const timers = require("node:timers/promises");
const { syncBuiltinESMExports } = require("node:module");
const wait = timers.setTimeout;
timers.setTimeout = (ms, ...rest) => {
  fs.appendFileSync(process.env.VEXLAN_TEST_WAIT_LOG, ms + "\\n");
  return wait(ms, ...rest);
};
syncBuiltinESMExports();
`;

/** Each wait the script made, in milliseconds: `run` with `waits` set to `waitRecorder`'s value. */
async function waitRecorder(t) {
  const dir = await tempDir(t, "vexlan-media-waits-");
  const module = path.join(dir, "record-waits.cjs");
  await fs.writeFile(module, WAIT_RECORDER);
  const log = path.join(dir, "waits.log");
  const read = async () => (await fs.readFile(log, "utf8").catch(() => "")).split("\n").filter(Boolean).map(Number);
  return { module, log, read };
}

async function run(t, provider, ability, args, { settings, timeoutMs, waits } = {}) {
  const state = await stateWithSettings(t, { [provider]: settings });
  const scratch = await tempDir(t);
  const env = {
    PATH: process.env.PATH,
    HOME: scratch,
    TMPDIR: scratch,
    OPENCLAW_STATE_DIR: state,
  };
  if (timeoutMs) {
    env.VEXLAN_MEDIA_REQUEST_TIMEOUT_MS = String(timeoutMs);
  }
  if (waits) {
    env.VEXLAN_TEST_WAIT_LOG = waits.log;
  }
  const result = await runNode(script(provider, ability), args, env, waits ? ["--require", waits.module] : []);
  // Every temporary folder the script made is gone again.
  assert.deepEqual(await fs.readdir(scratch), [], `${provider} ${ability}: temporary folders left`);
  return result;
}

async function dataUrlOf(file, mime) {
  return `data:${mime};base64,${(await fs.readFile(file)).toString("base64")}`;
}

const chatReply = (content) => ({ status: 200, body: { choices: [{ message: { content } }] } });
const responsesReply = (text) => ({ status: 200, body: { output_text: text } });
const okReply = (provider, text) => (provider === "doubao" ? responsesReply(text) : chatReply(text));

function imageParts(body) {
  const content = body.messages?.[0]?.content ?? body.input?.[0]?.content;
  return content.filter((part) => part.type === "image_url" || part.type === "input_image");
}

function textsOf(body) {
  const content = body.messages?.[0]?.content ?? body.input?.[0]?.content;
  return content.filter((part) => part.type === "text" || part.type === "input_text").map((part) => part.text);
}

test("request shapes per provider and medium", async (t) => {
  const fake = await startFakeProvider(t, (request) => {
    if (request.path.endsWith("/audio/transcriptions")) return { status: 200, body: { text: " 转写结果 " } };
    if (request.path.endsWith("/responses")) return responsesReply(" 回答 ");
    return chatReply(" 回答 ");
  });
  const image = await dataUrlOf(media.image, "image/png");
  const video = await dataUrlOf(media.video, "video/mp4");
  const audio = await dataUrlOf(media.audio, "audio/wav");
  const chat = (model, content, extra = {}) => ({ model, messages: [{ role: "user", content }], ...extra });
  const responses = (model, content) => ({ model, input: [{ role: "user", content }], thinking: { type: "disabled" } });
  const text = (t) => ({ type: "text", text: t });
  const inputText = (t) => ({ type: "input_text", text: t });
  const cases = [
    ["zhipu", "image", ["看图"], "/v1/chat/completions",
      chat("glm-4v-flash", [{ type: "image_url", image_url: { url: image } }, text("看图")])],
    ["zhipu", "video", ["  "], "/v1/chat/completions",
      chat("glm-4.1v-thinking-flash", [{ type: "video_url", video_url: { url: video } }, text("请描述这个视频的主要内容、场景变化和重点信息。")])],
    ["mimo", "image", [""], "/v1/chat/completions",
      chat("mimo-v2.5", [{ type: "image_url", image_url: { url: image } }, text("请描述这张图片的主要内容、关键信息和细节。")])],
    ["mimo", "video", ["说说"], "/v1/chat/completions",
      chat("mimo-v2.5", [{ type: "video_url", video_url: { url: video } }, text("说说")])],
    ["mimo", "audio", ["zh"], "/v1/chat/completions",
      chat("mimo-v2.5-asr", [{ type: "input_audio", input_audio: { data: audio } }], { asr_options: { language: "zh" } })],
    ["mimo", "audio", [], "/v1/chat/completions",
      chat("mimo-v2.5-asr", [{ type: "input_audio", input_audio: { data: audio } }], { asr_options: { language: "auto" } })],
    ["qwen", "image", ["看图"], "/v1/chat/completions",
      chat("qwen3.7-plus", [text("看图"), { type: "image_url", image_url: { url: image } }])],
    ["qwen", "video", ["看视频"], "/v1/chat/completions",
      chat("qwen3.7-plus", [text("看视频"), { type: "video_url", video_url: { url: video }, fps: 2 }])],
    ["qwen", "audio", ["zh"], "/v1/chat/completions",
      chat("qwen3-asr-flash", [{ type: "input_audio", input_audio: { data: audio } }],
        { stream: false, asr_options: { language: "zh", enable_itn: false } })],
    ["qwen", "audio", [], "/v1/chat/completions",
      chat("qwen3-asr-flash", [{ type: "input_audio", input_audio: { data: audio } }], { stream: false, asr_options: { enable_itn: false } })],
    ["qwen", "audio", ["en"], "/v1/chat/completions",
      chat("qwen3-omni", [{ type: "input_audio", input_audio: { data: audio, format: "wav" } },
        text("请把这段音频完整转写为文字，输出转写结果即可。已知语种：en。")]),
      { audioModel: "qwen3-omni" }],
    ["doubao", "image", ["看图"], "/v1/responses",
      responses("doubao-seed-2-0-lite-260428", [{ type: "input_image", image_url: image }, inputText("看图")])],
    ["doubao", "video", ["看视频"], "/v1/responses",
      responses("my-video-model", [{ type: "input_video", video_url: video, fps: 1 }, inputText("看视频")]),
      { videoModel: " my-video-model " }],
    ["doubao", "audio", ["zh"], "/v1/responses",
      responses("doubao-seed-2-0-lite-260428", [{ type: "input_audio", audio_url: audio },
        inputText("请识别这段音频内容，直接输出完整转写文本。已知语种：zh。")])],
  ];
  for (const [provider, ability, extraArgs, wantPath, wantBody, moreSettings] of cases) {
    const name = `${provider} ${ability} ${JSON.stringify(extraArgs)}`;
    fake.requests.length = 0;
    const settings = { apiKey: ` ${KEY} `, baseUrl: `${fake.baseUrl}//`, ...moreSettings };
    const result = await run(t, provider, ability, [media[ability], ...extraArgs], { settings });
    assert.equal(result.stderr, "", name);
    assert.equal(result.code, 0, name);
    assert.equal(result.stdout, "回答", name);
    assert.equal(fake.requests.length, 1, name);
    const [request] = fake.requests;
    assert.equal(request.method, "POST", name);
    assert.equal(request.path, wantPath, name);
    assert.equal(request.headers.authorization, `Bearer ${KEY}`, name);
    assert.equal(request.headers["content-type"], "application/json", name);
    assert.equal(request.headers["api-key"], provider === "mimo" ? KEY : undefined, name);
    assert.deepEqual(request.body, wantBody, name);
  }

  // zhipu transcribes through a multipart form with only the Authorization header.
  for (const [args, wantLanguage] of [[["zh"], "zh"], [[" "], null]]) {
    fake.requests.length = 0;
    const result = await run(t, "zhipu", "audio", [media.audio, ...args], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stdout, "转写结果");
    const [request] = fake.requests;
    assert.equal(request.path, "/v1/audio/transcriptions");
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.match(request.headers["content-type"], /^multipart\/form-data; boundary=/);
    assert.equal(request.headers["api-key"], undefined);
    assert.equal(request.form.get("model"), "glm-asr-2512");
    assert.equal(request.form.get("stream"), "false");
    assert.equal(request.form.get("language"), wantLanguage);
    const file = request.form.get("file");
    assert.equal(file.name, "voice.wav");
    assert.equal(file.type, "audio/wav");
    assert.deepEqual(Buffer.from(await file.arrayBuffer()), await fs.readFile(media.audio));
  }
});

test("answer members each provider reads", async (t) => {
  let reply;
  const fake = await startFakeProvider(t, () => reply);
  const cases = [
    ["zhipu", chatReply([{ type: "text", text: " 甲 " }, "乙", { content: "丙" }, { text: "  " }, 7]), "甲 \n乙\n丙"],
    ["mimo", { status: 200, body: { choices: [{ message: { content: "", reasoning_content: " 推理答案 " } }] } }, "推理答案"],
    ["doubao", { status: 200, body: { output: [{ content: [{ text: " 一 " }, { text: "" }] }, { content: [{ text: "二" }] }] } }, "一\n二"],
    ["doubao", { status: 200, body: { output_text: "  ", output: [{ content: [{ text: "三" }] }] } }, "三"],
  ];
  for (const [provider, answer, want] of cases) {
    reply = answer;
    const result = await run(t, provider, "image", [media.image], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stdout, want, provider);
  }

  // No text at all: every candidate answers nothing usable.
  reply = { status: 200, body: { choices: [{ message: { content: "" } }] } };
  const result = await run(t, "qwen", "image", [media.image], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(result.code, 1);
  assert.equal(result.stdout, "");
  assert.equal(result.stderr, [
    "qwen3.7-plus: 阿里千问图片识别失败：模型未返回有效文本。当前模型：qwen3.7-plus。",
    "qwen3.6-flash: 阿里千问图片识别失败：模型未返回有效文本。当前模型：qwen3.6-flash。",
    "qwen3.5-omni-plus: 阿里千问图片识别失败：模型未返回有效文本。当前模型：qwen3.5-omni-plus。",
  ].join(" | "));

  reply = { status: 200, body: { status: "failed", error: { message: "" } } };
  const failed = await run(t, "doubao", "audio", [media.audio], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(failed.code, 1);
  assert.match(failed.stderr, /^doubao-seed-2-0-lite-260428: 豆包音频识别失败：接口返回参数错误。响应生成失败 当前模型：doubao-seed-2-0-lite-260428。当前媒体信息：/);
});

test("a missing key fails at once and sends nothing", async (t) => {
  const fake = await startFakeProvider(t, () => chatReply("不该到这里"));
  const missing = {
    zhipu: "未配置智谱 API Key，请先在管理台多模态内置脚本设置中填写。",
    mimo: "未配置 MiMo API Key，请先在管理台多模态内置脚本设置中填写。",
    qwen: "未配置阿里千问 API Key，请先在管理台多模态内置脚本设置中填写。",
    doubao: "未配置豆包 API Key，请先在管理台多模态内置脚本设置中填写。",
  };
  for (const [provider, text] of Object.entries(missing)) {
    for (const ability of ["image", "video", "audio"]) {
      const result = await run(t, provider, ability, [media[ability]], { settings: { apiKey: "  ", baseUrl: fake.baseUrl } });
      assert.deepEqual(result, { code: 1, stdout: "", stderr: text }, `${provider} ${ability}`);
    }
  }
  assert.equal(fake.requests.length, 0);
});

test("a timed-out candidate is tried three times, 600 then 1200 ms apart; a 429 moves on at once", async (t) => {
  const fake = await startFakeProvider(t, (request) => {
    if (request.body.model === "slow-model") return HANG;
    if (request.body.model === "glm-4v-flash") return { status: 429, body: { error: { message: "rate limited" } } };
    return chatReply("第三个模型的回答");
  });
  // Long enough for a busy machine to deliver each request before its time-out ends it.
  const timeoutMs = 1500;
  const settings = { apiKey: KEY, baseUrl: fake.baseUrl, imageModel: "slow-model" };
  const waits = await waitRecorder(t);
  const result = await run(t, "zhipu", "image", [media.image, "看图"], { settings, timeoutMs, waits });
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stdout, "第三个模型的回答");
  assert.deepEqual(fake.requests.map((r) => r.body.model), [
    "slow-model", "slow-model", "slow-model", "glm-4v-flash", "glm-4.1v-thinking-flash",
  ]);
  // The script waited twice, after the first and second time-out; the last time-out and the 429
  // are followed by the next model at once.
  assert.deepEqual(await waits.read(), [600, 1200]);
  const [a, b, c, d] = fake.requests.map((r) => r.at);
  // Each gap is the time-out plus the back-off. Only lower bounds, and with half the time-out
  // to spare: a loaded machine can deliver one request late and the next on time, so a gap can
  // come out shorter than the script waited. A candidate retried before its time-out ran out
  // still falls below them; the back-offs themselves are the recorded waits above.
  const spare = timeoutMs / 2;
  assert.ok(b - a >= timeoutMs + 600 - spare, `first gap ${b - a} ms`);
  assert.ok(c - b >= timeoutMs + 1200 - spare, `second gap ${c - b} ms`);
  assert.ok(d - c >= timeoutMs - spare, `third candidate after the last time-out: ${d - c} ms`);
});

test("every candidate failing joins the first three failures; the key never shows", async (t) => {
  const fake = await startFakeProvider(t, (request) => {
    if (request.body.model === "glm-4v-flash") return { status: 401, body: { error: { message: `bad key ${KEY}` } } };
    if (request.body.model === "glm-4.6v-flash") return { status: 500, body: "" };
    return { status: 400, body: { message: `rejected ${KEY}` } };
  });
  const result = await run(t, "zhipu", "image", [media.image], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(result.code, 1);
  assert.ok(!result.stderr.includes(KEY), result.stderr);
  const summary = "当前媒体信息：";
  const parts = result.stderr.split(" | ");
  assert.equal(parts.length, 3);
  assert.ok(parts[0].startsWith("glm-4v-flash: 智谱图片识别失败：智谱 API Key 无效、已过期，或当前账号没有该模型权限。请在管理台“多模态内置脚本配置”中更新 API Key。当前模型：glm-4v-flash。" + summary), parts[0]);
  assert.ok(parts[1].startsWith("glm-4.1v-thinking-flash: 智谱图片识别失败：接口返回参数错误。rejected *** 当前模型：glm-4.1v-thinking-flash。" + summary), parts[1]);
  assert.ok(parts[2].startsWith("glm-4.6v-flash: 智谱图片识别失败：HTTP 500。当前模型：glm-4.6v-flash。" + summary), parts[2]);
  assert.equal(fake.requests.length, 4);
});

test("an unreachable API gives the connection text after three attempts", async (t) => {
  // A port that was just free: nothing listens there.
  const fake = await startFakeProvider(t, () => chatReply("x"));
  const closed = fake.baseUrl.replace(/:\d+\//, ":9/");
  const result = await run(t, "mimo", "audio", [media.audio], { settings: { apiKey: KEY, baseUrl: closed } });
  assert.equal(result.code, 1);
  assert.match(result.stderr, /^MiMo 音频识别失败：无法连接MiMo接口。请检查网络、代理和 Base URL 配置。当前媒体信息：文件大小约 [\d.]+ KB，时长约 1\.00 秒。$/);
});

test("a 20 s clip refused natively falls back to 4 frames and its sound track in one request", async (t) => {
  const fake = await startFakeProvider(t, (request) => {
    if (request.path.endsWith("/audio/transcriptions")) return { status: 200, body: { text: "音轨里的话" } };
    const parts = request.body.messages[0].content;
    if (parts.some((part) => part.type === "video_url")) return { status: 400, body: { error: { message: "video_url not supported" } } };
    return chatReply("关键帧得出的描述");
  });
  const result = await run(t, "zhipu", "video", [media.clip20, "", "abc"], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stdout, "关键帧得出的描述");
  const byKind = (predicate) => fake.requests.filter(predicate);
  const native = byKind((r) => r.body?.messages[0].content.some((p) => p.type === "video_url"));
  assert.deepEqual(native.map((r) => r.body.model), ["glm-4.1v-thinking-flash", "glm-4.6v-flash", "glm-5v-turbo", "glm-4v-flash"]);
  assert.equal(byKind((r) => r.path.endsWith("/audio/transcriptions")).length, 1);
  const frames = byKind((r) => r.body && imageParts(r.body).length > 0);
  assert.equal(frames.length, 1);
  const [request] = frames;
  assert.equal(request.body.model, "glm-4.1v-thinking-flash");
  const content = request.body.messages[0].content;
  assert.equal(imageParts(request.body).length, 4);
  assert.ok(imageParts(request.body).every((p) => p.image_url.url.startsWith("data:image/jpeg;base64,/9j/")));
  assert.deepEqual(content.map((p) => p.type), [
    "image_url", "text", "image_url", "text", "image_url", "text", "image_url", "text", "text", "text",
  ]);
  assert.deepEqual(textsOf(request.body), [
    "这是同一视频抽取的第 1 帧，时间点约 4.0 秒。",
    "这是同一视频抽取的第 2 帧，时间点约 8.0 秒。",
    "这是同一视频抽取的第 3 帧，时间点约 12.0 秒。",
    "这是同一视频抽取的第 4 帧，时间点约 16.0 秒。",
    "视频原生理解失败。请结合这些分段关键帧，综合描述这个视频的主要内容、场景变化、人物动作和重点信息。如果关键信息无法从关键帧确认，请明确说明。",
    "以下是从视频音轨中提取的转写内容，可结合关键帧一起理解：\n音轨里的话",
  ]);
});

test("a 100 s clip refused natively gives 4 segment requests and 1 merge request", async (t) => {
  const fake = await startFakeProvider(t, (request) => {
    const parts = request.body.messages[0].content;
    if (parts.some((part) => part.type === "video_url")) return { status: 415, body: { error: { message: "unsupported media" } } };
    if (imageParts(request.body).length > 0) return chatReply(`摘要${fake.requests.length}`);
    return chatReply("合并后的完整理解，".repeat(10));
  });
  const result = await run(t, "qwen", "video", [media.clip100, "请总结", "50"], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stdout, "合并后的完整理解，".repeat(10).slice(0, 50));
  assert.equal(Array.from(result.stdout).length, 50);
  const segments = fake.requests.filter((r) => imageParts(r.body).length > 0);
  const merges = fake.requests.filter((r) => !r.body.messages[0].content.some((p) => p.type !== "text"));
  assert.equal(segments.length, 4);
  assert.equal(merges.length, 1);
  assert.equal(fake.requests.length, 3 + 4 + 1);  // three native candidates, then the fallback
  for (const [s, request] of segments.entries()) {
    const content = request.body.messages[0].content;
    // qwen puts the prompt first, then each frame with its caption.
    assert.deepEqual(content.map((p) => p.type), ["text", "image_url", "text", "image_url", "text"]);
    assert.equal(content[0].text, "请总结");
    assert.match(content[2].text, new RegExp(`^这是同一视频抽取的第 1 帧，位于第 ${s + 1}/4 段，时间点约 \\d+\\.\\d 秒。$`));
    assert.match(content[4].text, new RegExp(`^这是同一视频抽取的第 2 帧，位于第 ${s + 1}/4 段，`));
  }
  const summaries = segments.map((r) => fake.requests.indexOf(r) + 1).map((n, s) => `第 ${s + 1} 段摘要：摘要${n}`);
  assert.deepEqual(textsOf(merges[0].body), ["请总结", summaries.join("\n\n")]);
});

test("doubao with every candidate not activated names all tried models", async (t) => {
  const fake = await startFakeProvider(t, () => ({
    status: 404,
    body: { error: { message: "Your account has not activated the model service. Please activate it." } },
  }));
  const result = await run(t, "doubao", "image", [media.image], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.deepEqual(result, {
    code: 1,
    stdout: "",
    stderr: "豆包图片识别失败：当前火山方舟账号尚未开通可用模型（doubao-seed-2-0-lite-260428、doubao-seed-2-0-mini-260428、doubao-seed-2-0-pro-260215）。请前往火山方舟控制台的“模型推理”至少开通其中一个模型，然后重试。",
  });

  // One candidate failing for another reason gives the joined failures instead.
  fake.handler = (request) => request.body.model === "doubao-seed-2-0-mini-260428"
    ? { status: 500, body: { error: { message: "internal" } } }
    : { status: 404, body: { error: { message: "model is not open" } } };
  const mixed = await run(t, "doubao", "image", [media.image], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(mixed.code, 1);
  assert.match(mixed.stderr, /^doubao-seed-2-0-lite-260428: 豆包图片识别失败：model is not open。.* \| doubao-seed-2-0-mini-260428: 豆包图片识别失败：internal。/);
});

test("maxChars cuts by characters; 0 or a non-number leaves the answer whole", async (t) => {
  const answer = "这是一个很长的回答🙂".repeat(10);
  const fake = await startFakeProvider(t, () => chatReply(`  ${answer}  `));
  const cases = [["50", Array.from(answer).slice(0, 50).join("")], ["0", answer], ["abc", answer], ["", answer], ["1000", answer]];
  for (const [maxChars, want] of cases) {
    const result = await run(t, "mimo", "image", [media.image, "看图", maxChars], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stdout, want, `maxChars ${JSON.stringify(maxChars)}`);
  }
});

test("settings: defaults, the qwen team-plan endpoint, and where the file is found", async (t) => {
  const { loadProviderSettings, resolveSettingsPath } = await import(
    pathToFileURL(path.join(modelScriptDir(), "qwen", "qwen-common.mjs")).href
  );
  const zhipu = await import(pathToFileURL(path.join(modelScriptDir(), "zhipu", "zhipu-common.mjs")).href);
  const cases = [
    ["team-plan endpoint", { baseUrl: " https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1/ " },
      "https://dashscope.aliyuncs.com/compatible-mode/v1"],
    ["blank", { baseUrl: "   " }, "https://dashscope.aliyuncs.com/compatible-mode/v1"],
    ["own endpoint", { baseUrl: "http://127.0.0.1:1/compatible-mode/v1///" }, "http://127.0.0.1:1/compatible-mode/v1"],
  ];
  for (const [name, settings, want] of cases) {
    const state = await stateWithSettings(t, { qwen: settings });
    const loaded = await loadProviderSettings({ OPENCLAW_STATE_DIR: state });
    assert.equal(loaded.baseUrl, want, name);
    assert.deepEqual([loaded.apiKey, loaded.imageModel, loaded.videoModel, loaded.audioModel],
      ["", "qwen3.7-plus", "qwen3.7-plus", "qwen3-asr-flash"], name);
  }
  assert.deepEqual(await zhipu.loadProviderSettings({ OPENCLAW_STATE_DIR: path.join(work, "no-such-state") }), {
    baseUrl: "https://open.bigmodel.cn/api/paas/v4",
    apiKey: "",
    imageModel: "glm-4v-flash",
    videoModel: "glm-4.1v-thinking-flash",
    audioModel: "glm-asr-2512",
  });

  assert.equal(resolveSettingsPath({ OPENCLAW_STATE_DIR: " /s ", OPENCLAW_CONFIG_PATH: "/c/openclaw.json" }), "/s/manager-settings.json");
  assert.equal(resolveSettingsPath({ OPENCLAW_STATE_DIR: " ", OPENCLAW_CONFIG_PATH: " /c/openclaw.json " }), "/c/manager-settings.json");

  const broken = await tempDir(t);
  await fs.writeFile(path.join(broken, "manager-settings.json"), "{not json");
  await assert.rejects(loadProviderSettings({ OPENCLAW_STATE_DIR: broken }),
    (error) => error.message.startsWith(`解析 JSON 失败 (${path.join(broken, "manager-settings.json")}): `));
  const result = await runNode(script("qwen", "image"), [media.image], { PATH: process.env.PATH, OPENCLAW_STATE_DIR: broken });
  assert.equal(result.code, 1);
  assert.ok(result.stderr.startsWith("解析 JSON 失败 ("), result.stderr);
});

test("a file the script cannot prepare fails with the preprocessing text", async (t) => {
  const fake = await startFakeProvider(t, () => chatReply("x"));
  const broken = path.join(work, "broken.mkv");
  await fs.writeFile(broken, "not a video at all".repeat(20));
  const result = await run(t, "zhipu", "video", [broken], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(result.code, 1);
  assert.match(result.stderr, /^智谱视频预处理失败：视频格式转换失败，请确认系统已安装 ffmpeg：[^]+。请先确认本机已安装并可调用对应的媒体工具。$/);
  assert.equal(fake.requests.length, 0);

  const silent = path.join(work, "missing.mp3");
  const audio = await run(t, "qwen", "audio", [silent], { settings: { apiKey: KEY, baseUrl: fake.baseUrl } });
  assert.equal(audio.code, 1);
  assert.match(audio.stderr, /^阿里千问音频预处理失败：音频格式转换失败，请确认系统已安装 ffmpeg：/);
});

test("each entry script started without a media path prints its usage line", async () => {
  for (const provider of ["zhipu", "mimo", "qwen", "doubao"]) {
    for (const ability of ["image", "video", "audio"]) {
      const file = script(provider, ability);
      const detail = ability === "audio" ? "[language]" : "[prompt]";
      const want = `用法: ${path.basename(file)} <mediaPath> ${detail} [maxChars]\n`;
      for (const args of [[], ["  "]]) {
        const result = await runNode(file, args, { PATH: process.env.PATH });
        assert.deepEqual(result, { code: 1, stdout: "", stderr: want }, `${file} ${JSON.stringify(args)}`);
      }
    }
  }
});

test("ffmpeg-made media used by the other tests have the planned lengths", async () => {
  // Guards the fallback tests' premise: 20 s and 100 s clips.
  const { inspectMediaFile } = await import(pathToFileURL(path.join(modelScriptDir(), "shared", "media-normalize.mjs")).href);
  assert.ok(Math.abs((await inspectMediaFile(media.clip20)).durationSeconds - 20) < 0.6);
  assert.ok(Math.abs((await inspectMediaFile(media.clip100)).durationSeconds - 100) < 1.1);
});
