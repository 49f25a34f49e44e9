// Shared helpers of the media-script tests: media files made with the real ffmpeg, a fresh
// temporary folder per test, and the deployed script tree of the build.
import { execFile, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { constants, promises as fs } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);
// Taken once: tests point TMPDIR at folders of their own.
const SYSTEM_TMP = os.tmpdir();

/** The script tree the build stages exactly as the deployment writes it. */
export function modelScriptDir() {
  const dir = process.env.VEXLAN_MODEL_SCRIPT_DIR;
  if (!dir) {
    throw new Error("VEXLAN_MODEL_SCRIPT_DIR names no folder (run the tests through ctest)");
  }
  return dir;
}

/** A new folder under the system's temporary folder, removed by `t.after`. */
export async function tempDir(t, prefix = "vexlan-media-test-") {
  const dir = await fs.mkdtemp(path.join(SYSTEM_TMP, prefix));
  t.after(() => fs.rm(dir, { recursive: true, force: true }));
  return dir;
}

export async function ffmpeg(args) {
  await execFileAsync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args], { maxBuffer: 64 << 20 });
}

/** Raw random pixels of `pixFmt` written by ffmpeg into `output` (format from its extension). */
export async function noiseImage(output, width, height, pixFmt, bytesPerPixel) {
  const raw = `${output}.raw`;
  await fs.writeFile(raw, randomBytes(width * height * bytesPerPixel));
  await ffmpeg(["-f", "rawvideo", "-pix_fmt", pixFmt, "-s", `${width}x${height}`, "-i", raw, "-frames:v", "1", output]);
  await fs.rm(raw);
  return output;
}

/** A small video whose brightness follows the clock: luma = t × `lumaPerSecond`. */
export async function rampVideo(output, seconds, lumaPerSecond, { fps = 5, size = "64x64", audio = false } = {}) {
  const args = ["-f", "lavfi", "-i", `color=c=black:s=${size}:r=${fps}:d=${seconds},geq=lum='T*${lumaPerSecond}':cb=128:cr=128`];
  if (audio) {
    args.push("-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`);
  }
  const ext = path.extname(output);
  args.push("-c:v", ext === ".webm" || ext === ".mkv" ? "mpeg4" : "libx264", "-pix_fmt", "yuv420p");
  if (audio) {
    args.push("-c:a", ext === ".mkv" ? "libmp3lame" : "aac", "-shortest");
  }
  await ffmpeg([...args, output]);
  return output;
}

export async function toneAudio(output, seconds = 1, rate = 44100, channels = 2) {
  await ffmpeg(["-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}:sample_rate=${rate}`, "-ac", String(channels), output]);
  return output;
}

export async function probe(file) {
  const { stdout } = await execFileAsync("ffprobe", [
    "-v", "error", "-show_entries", "format=format_name:stream=codec_name,codec_type,width,height,sample_rate,channels",
    "-of", "json", file,
  ]);
  return JSON.parse(stdout);
}

/** The absolute path of a program on PATH. */
export async function which(program) {
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(dir, program);
    try {
      await fs.access(candidate, constants.X_OK);
      return candidate;
    } catch {
      // Not in this folder.
    }
  }
  throw new Error(`${program} is not on PATH`);
}

/** Mean luma of an image, read back through ffmpeg as raw grey pixels. */
export async function meanLuma(image) {
  const { stdout } = await execFileAsync("ffmpeg", ["-v", "error", "-i", image, "-f", "rawvideo", "-pix_fmt", "gray", "-"], {
    encoding: "buffer",
    maxBuffer: 64 << 20,
  });
  let sum = 0;
  for (const byte of stdout) sum += byte;
  return sum / stdout.length;
}

/** Runs `node script ...args` and gives {code, stdout, stderr}. */
export function runNode(script, args, env, nodeOptions = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [...nodeOptions, script, ...args], { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.setEncoding("utf8").on("data", (chunk) => (stdout += chunk));
    child.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
    child.on("error", reject);
    child.on("close", (code) => resolve({ code, stdout, stderr }));
  });
}

/** What a fake provider handler returns to leave a request unanswered until the client gives up. */
export const HANG = Symbol("hang");

/**
 * A fake provider API on 127.0.0.1. Each request is recorded ({method, path, headers, body or
 * form, at}) and answered by `fake.handler(record, requests)` with {status, body} or HANG.
 */
export async function startFakeProvider(t, handler) {
  const fake = { requests: [], handler };
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const raw = Buffer.concat(chunks);
    const type = req.headers["content-type"] ?? "";
    const record = { method: req.method, path: req.url, headers: req.headers, at: performance.now() };
    if (type.startsWith("application/json")) {
      record.body = JSON.parse(raw.toString("utf8"));
    } else if (type.startsWith("multipart/form-data")) {
      record.form = await new Response(raw, { headers: { "content-type": type } }).formData();
    }
    fake.requests.push(record);
    const reply = await fake.handler(record, fake.requests);
    if (reply === HANG) {
      return;
    }
    res.writeHead(reply.status ?? 200, { "content-type": "application/json" });
    res.end(typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body ?? {}));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  });
  fake.baseUrl = `http://127.0.0.1:${server.address().port}/v1`;
  return fake;
}

/** A state folder holding manager-settings.json with `providers` as multimodalBuiltinProviders. */
export async function stateWithSettings(t, providers) {
  const state = await tempDir(t, "vexlan-media-state-");
  await fs.writeFile(path.join(state, "manager-settings.json"), JSON.stringify({ multimodalBuiltinProviders: providers }));
  return state;
}
