#!/usr/bin/env node
// Turns a media file into something a provider's API accepts: inspection, image compression,
// video re-encoding, key frames and audio conversion. Outside programs run from argument
// lists on absolute paths, never through a shell, so a file name cannot change a command.
import { execFile } from "node:child_process";
import { promises as fs } from "node:fs";
import os from "node:os";
import path from "node:path";

const MIB = 1024 * 1024;
export const IMAGE_MAX_BYTES = 8 * MIB;
export const IMAGE_MAX_SIDE = 4096;

const MIME_BY_EXTENSION = {
  ".aac": "audio/aac",
  ".aif": "audio/aiff",
  ".aiff": "audio/aiff",
  ".avi": "video/x-msvideo",
  ".avif": "image/avif",
  ".bmp": "image/bmp",
  ".flac": "audio/flac",
  ".gif": "image/gif",
  ".heic": "image/heic",
  ".heif": "image/heif",
  ".jfif": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".jpg": "image/jpeg",
  ".m4a": "audio/mp4",
  ".m4v": "video/x-m4v",
  ".mkv": "video/x-matroska",
  ".mov": "video/quicktime",
  ".mp3": "audio/mpeg",
  ".mp4": "video/mp4",
  ".ogg": "audio/ogg",
  ".opus": "audio/ogg",
  ".png": "image/png",
  ".tif": "image/tiff",
  ".tiff": "image/tiff",
  ".wav": "audio/wav",
  ".webm": "video/webm",
  ".webp": "image/webp",
};

const IMAGE_PASS_THROUGH = new Set([".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp"]);
const VIDEO_PASS_THROUGH = new Set([".mp4", ".mov", ".m4v", ".webm", ".avi"]);

const HINT_INSPECT = "读取媒体信息失败，请确认系统已安装 ffprobe";
const HINT_IMAGE = "图片格式转换失败，请确认系统已安装 ffmpeg 或 macOS 自带 sips 可用";
const HINT_VIDEO = "视频格式转换失败，请确认系统已安装 ffmpeg";
const HINT_AUDIO = "音频格式转换失败，请确认系统已安装 ffmpeg";
const HINT_AUDIO_TRACK = "视频音轨提取失败，请确认系统已安装 ffmpeg";
const HINT_DURATION = "读取视频时长失败，请确认系统已安装 ffprobe";
const HINT_FRAMES = "视频抽帧失败，请确认系统已安装 ffmpeg";

/** The type for a file name's extension (any case); "application/octet-stream" when unknown. */
export function resolveMimeTypeForPath(filePath) {
  const ext = path.extname(String(filePath ?? "")).toLowerCase();
  return MIME_BY_EXTENSION[ext] ?? "application/octet-stream";
}

/** Runs a program; a failure becomes "{hint}：{the program's error text}". */
function runTool(command, args, hint) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { maxBuffer: 16 * MIB, windowsHide: true }, (error, stdout, stderr) => {
      if (!error) {
        resolve(String(stdout));
        return;
      }
      const detail = String(stderr ?? "").trim() || error.message;
      reject(new Error(`${hint}：${detail}`));
    });
  });
}

async function makeTempDir(prefix) {
  return fs.mkdtemp(path.join(os.tmpdir(), prefix));
}

async function removeDir(dir) {
  await fs.rm(dir, { recursive: true, force: true }).catch(() => {});
}

/** Runs `work(dir)` in a new temporary folder; the folder is removed when `work` fails. */
async function inTempDir(prefix, work) {
  const dir = await makeTempDir(prefix);
  try {
    return await work(dir);
  } catch (error) {
    await removeDir(dir);
    throw error;
  }
}

function positive(value) {
  const n = typeof value === "number" ? value : Number.parseFloat(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function buildProbeArgs(file) {
  return ["-v", "error", "-show_entries", "format=duration:stream=width,height", "-of", "json", file];
}

/** Duration and the first stream's positive size from `ffprobe -of json` output. */
export function parseProbeOutput(text) {
  const parsed = JSON.parse(text);
  const durationSeconds = positive(parsed?.format?.duration);
  let width = null;
  let height = null;
  for (const stream of Array.isArray(parsed?.streams) ? parsed.streams : []) {
    const w = positive(stream?.width);
    const h = positive(stream?.height);
    if (w && h) {
      width = w;
      height = h;
      break;
    }
  }
  return { durationSeconds, width, height };
}

/** Media information; fails only when the file itself cannot be read. */
export async function inspectMediaFile(mediaPath) {
  const absolute = path.resolve(String(mediaPath));
  const stat = await fs.stat(absolute);
  const info = {
    path: absolute,
    sizeBytes: stat.size,
    durationSeconds: null,
    width: null,
    height: null,
    mime: resolveMimeTypeForPath(absolute),
  };
  try {
    Object.assign(info, parseProbeOutput(await runTool("ffprobe", buildProbeArgs(absolute), HINT_INSPECT)));
  } catch {
    // No probe information is a normal outcome (no ffprobe, or a format it cannot read).
  }
  return info;
}

function unconverted(absolute) {
  return {
    path: absolute,
    fileName: path.basename(absolute),
    mime: resolveMimeTypeForPath(absolute),
    converted: false,
    cleanup: async () => {},
  };
}

function convertedIn(dir, fileName, mime) {
  return {
    path: path.join(dir, fileName),
    fileName,
    mime,
    converted: true,
    cleanup: () => removeDir(dir),
  };
}

function longerSide(info) {
  return info?.width && info?.height ? Math.max(info.width, info.height) : null;
}

function withinImageLimits(info) {
  const side = longerSide(info);
  return (info?.sizeBytes ?? 0) <= IMAGE_MAX_BYTES && (side ?? 0) <= IMAGE_MAX_SIDE;
}

/** The compression profile for an image of `sizeBytes` whose longer side is `side` pixels. */
export function pickImageProfile(sizeBytes, side) {
  const s = sizeBytes ?? 0;
  const d = side ?? 0;
  if (s > 20 * MIB || d > 7000) return { side: 2048, sipsQuality: 70, ffmpegQuality: 5 };
  if (s > 12 * MIB || d > 5000) return { side: 2560, sipsQuality: 78, ffmpegQuality: 4 };
  if (s > 8 * MIB || d > 4096) return { side: 4096, sipsQuality: 85, ffmpegQuality: 3 };
  return { side: 4096, sipsQuality: 88, ffmpegQuality: 2 };
}

export function buildSipsImageArgs(profile, input, output) {
  return [
    "--resampleHeightWidthMax", String(profile.side),
    "-s", "format", "jpeg",
    "-s", "formatOptions", String(profile.sipsQuality),
    input, "--out", output,
  ];
}

export function buildFfmpegImageArgs(profile, input, output, tallerThanWide) {
  const scale = tallerThanWide ? `scale=-2:${profile.side}` : `scale=${profile.side}:-2`;
  return [
    "-hide_banner", "-loglevel", "error", "-y", "-i", input,
    "-vf", scale, "-q:v", String(profile.ffmpegQuality), "-frames:v", "1", output,
  ];
}

/** "图片预处理后仍超出限制：…" for a converted image that is still too large. */
export function stillTooLargeMessage(info) {
  const size = info?.sizeBytes > 0
    ? `压缩后文件大小约 ${(info.sizeBytes / MIB).toFixed(2)} MB`
    : "压缩后文件仍然过大";
  const dimensions = info?.width && info?.height ? `，分辨率约 ${info.width}x${info.height}` : "";
  return `图片预处理后仍超出限制：${size}${dimensions}。请手动压缩图片后再试。`;
}

async function convertImage(input, output, profile, tallerThanWide) {
  // sips exists only on macOS; elsewhere ffmpeg is the converter.
  if (process.platform === "darwin") {
    try {
      await runTool("sips", buildSipsImageArgs(profile, input, output), HINT_IMAGE);
      return;
    } catch {
      // Fall through to ffmpeg.
    }
  }
  await runTool("ffmpeg", buildFfmpegImageArgs(profile, input, output, tallerThanWide), HINT_IMAGE);
}

/** The image as is when the API takes it, else a JPEG within the limits. */
export async function prepareImageForVision({ mediaPath }) {
  const absolute = path.resolve(String(mediaPath));
  const info = await inspectMediaFile(absolute).catch(() => null);
  const ext = path.extname(absolute).toLowerCase();
  if (IMAGE_PASS_THROUGH.has(ext) && withinImageLimits(info)) {
    return unconverted(absolute);
  }
  const profile = pickImageProfile(info?.sizeBytes, longerSide(info));
  const tallerThanWide = Boolean(info?.width && info?.height && info.height > info.width);
  return inTempDir("openclaw-image-normalize-", async (dir) => {
    const prepared = convertedIn(dir, "image.jpg", "image/jpeg");
    await convertImage(absolute, prepared.path, profile, tallerThanWide);
    const result = await inspectMediaFile(prepared.path).catch(() => null);
    if (!result || !withinImageLimits(result)) {
      throw new Error(stillTooLargeMessage(result));
    }
    return prepared;
  });
}

export function buildVideoEncodeArgs(input, output) {
  return [
    "-hide_banner", "-loglevel", "error", "-y", "-i", input,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-crf", "23",
    "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128k", output,
  ];
}

/** The video as is in a common container, else re-encoded to H.264 MP4. */
export async function prepareVideoForVision({ mediaPath }) {
  const absolute = path.resolve(String(mediaPath));
  if (VIDEO_PASS_THROUGH.has(path.extname(absolute).toLowerCase())) {
    return unconverted(absolute);
  }
  return inTempDir("openclaw-video-normalize-", async (dir) => {
    const prepared = convertedIn(dir, "video.mp4", "video/mp4");
    await runTool("ffmpeg", buildVideoEncodeArgs(absolute, prepared.path), HINT_VIDEO);
    return prepared;
  });
}

export function buildAudioConvertArgs(input, output) {
  return [
    "-hide_banner", "-loglevel", "error", "-y", "-i", input,
    "-vn", "-sn", "-dn", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", output,
  ];
}

async function convertAudio(absolute, prefix, hint) {
  return inTempDir(prefix, async (dir) => {
    const prepared = convertedIn(dir, "audio.wav", "audio/wav");
    await runTool("ffmpeg", buildAudioConvertArgs(absolute, prepared.path), hint);
    return prepared;
  });
}

/** A .wav as is, anything else as 16 kHz mono 16-bit WAV. */
export async function prepareAudioForTranscription({ mediaPath }) {
  const absolute = path.resolve(String(mediaPath));
  if (path.extname(absolute).toLowerCase() === ".wav") {
    return unconverted(absolute);
  }
  return convertAudio(absolute, "openclaw-audio-normalize-", HINT_AUDIO);
}

/** The video's sound track as 16 kHz mono 16-bit WAV. */
export async function extractAudioTrackFromVideo({ mediaPath }) {
  return convertAudio(path.resolve(String(mediaPath)), "openclaw-video-audio-", HINT_AUDIO_TRACK);
}

export function buildDurationProbeArgs(file) {
  return ["-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", file];
}

/**
 * Where the key frames of a video of `durationSeconds` (null when unknown) sit:
 * [{timestampSeconds, segmentIndex, segmentCount}] for `frameCount` frames.
 */
export function planVideoFrames(durationSeconds, frameCount) {
  const n = Number.isFinite(frameCount) ? Math.max(1, Math.floor(frameCount)) : 3;
  const duration = positive(durationSeconds);
  if (!duration) {
    return Array.from({ length: n }, (_, i) => ({ timestampSeconds: i * 2, segmentIndex: 0, segmentCount: 1 }));
  }
  const segmentCount = Math.min(n, Math.max(1, Math.ceil(duration / 30)));
  const segmentLength = duration / segmentCount;
  const plan = [];
  for (let index = 0; index < segmentCount; index += 1) {
    const remaining = n - plan.length;
    const frames = Math.min(remaining, Math.max(1, Math.ceil(remaining / (segmentCount - index))));
    const start = index * segmentLength;
    const end = index === segmentCount - 1 ? duration : start + segmentLength;
    const span = Math.max(0.5, end - start);
    for (let k = 1; k <= frames; k += 1) {
      const t = Math.min(duration, Math.max(0, start + (span * k) / (frames + 1)));
      plan.push({ timestampSeconds: t, segmentIndex: index, segmentCount });
    }
  }
  return plan;
}

export function buildFrameArgs(seconds, input, output) {
  return [
    "-hide_banner", "-loglevel", "error", "-y", "-ss", seconds.toFixed(3), "-i", input,
    "-frames:v", "1", "-q:v", "2", output,
  ];
}

async function readVideoDuration(absolute) {
  try {
    return positive((await runTool("ffprobe", buildDurationProbeArgs(absolute), HINT_DURATION)).trim());
  } catch {
    return null;
  }
}

async function nonEmptyFile(file) {
  try {
    return (await fs.stat(file)).size > 0;
  } catch {
    return false;
  }
}

/** Key frames as JPEG files in one temporary folder: {frames, cleanup}. */
export async function extractVideoFrames({ mediaPath, frameCount }) {
  const absolute = path.resolve(String(mediaPath));
  const plan = planVideoFrames(await readVideoDuration(absolute), frameCount);
  return inTempDir("openclaw-video-frames-", async (dir) => {
    const frames = [];
    for (const [i, slot] of plan.entries()) {
      const fileName = `frame-${i + 1}.jpg`;
      const output = path.join(dir, fileName);
      await runTool("ffmpeg", buildFrameArgs(slot.timestampSeconds, absolute, output), HINT_FRAMES);
      // ffmpeg succeeds without writing anything for a time at or past the last frame.
      if (await nonEmptyFile(output)) {
        frames.push({ path: output, fileName, mime: "image/jpeg", ...slot });
      }
    }
    if (frames.length === 0) {
      throw new Error(`${HINT_FRAMES}：视频中没有可抽取的画面`);
    }
    return { frames, cleanup: () => removeDir(dir) };
  });
}
