// Media preparation: the pure parts as data, the ffmpeg paths on real files made here.
import assert from "node:assert/strict";
import { promises as fs } from "node:fs";
import path from "node:path";
import { beforeEach, test } from "node:test";

import {
  buildFfmpegImageArgs,
  buildFrameArgs,
  buildSipsImageArgs,
  extractAudioTrackFromVideo,
  extractVideoFrames,
  inspectMediaFile,
  pickImageProfile,
  planVideoFrames,
  prepareAudioForTranscription,
  prepareImageForVision,
  prepareVideoForVision,
  resolveMimeTypeForPath,
  stillTooLargeMessage,
} from "../../resources/media/shared/media-normalize.mjs";
import { meanLuma, noiseImage, probe, rampVideo, tempDir, toneAudio, which } from "./support.mjs";

const MIB = 1024 * 1024;
let work;
let scratch;

// Each test gets its own media folder and its own system temporary folder, so the
// temporary folders the module leaves behind (or not) can be counted.
beforeEach(async (t) => {
  work = await tempDir(t);
  scratch = path.join(work, "tmp");
  await fs.mkdir(scratch);
  process.env.TMPDIR = scratch;
});

async function leftovers() {
  return fs.readdir(scratch);
}

function near(actual, expected, tolerance = 1e-6) {
  return Math.abs(actual - expected) <= tolerance;
}

test("type table by extension in any case", () => {
  const cases = [
    ["a.AAC", "audio/aac"], ["a.aif", "audio/aiff"], ["a.aiff", "audio/aiff"], ["a.avi", "video/x-msvideo"],
    ["a.avif", "image/avif"], ["a.bmp", "image/bmp"], ["a.flac", "audio/flac"], ["a.gif", "image/gif"],
    ["a.heic", "image/heic"], ["a.heif", "image/heif"], ["a.jfif", "image/jpeg"], ["a.JPEG", "image/jpeg"],
    ["a.jpg", "image/jpeg"], ["a.m4a", "audio/mp4"], ["a.m4v", "video/x-m4v"], ["a.mkv", "video/x-matroska"],
    ["a.mov", "video/quicktime"], ["a.mp3", "audio/mpeg"], ["a.mp4", "video/mp4"], ["a.ogg", "audio/ogg"],
    ["a.opus", "audio/ogg"], ["a.png", "image/png"], ["a.tif", "image/tiff"], ["a.tiff", "image/tiff"],
    ["a.wav", "audio/wav"], ["a.webm", "video/webm"], ["a.webp", "image/webp"],
    ["a.txt", "application/octet-stream"], ["noextension", "application/octet-stream"], ["/x/.png", "application/octet-stream"],
  ];
  for (const [name, want] of cases) {
    assert.equal(resolveMimeTypeForPath(name), want, name);
  }
});

test("compression profiles, first match", () => {
  const cases = [
    [21 * MIB, 100, 2048, 70, 5],
    [1 * MIB, 7001, 2048, 70, 5],
    [20 * MIB, 7000, 2560, 78, 4],
    [13 * MIB, 0, 2560, 78, 4],
    [1 * MIB, 5001, 2560, 78, 4],
    [9 * MIB, 100, 4096, 85, 3],
    [1 * MIB, 4097, 4096, 85, 3],
    [8 * MIB, 4096, 4096, 88, 2],
    [null, null, 4096, 88, 2],
  ];
  for (const [size, side, wantSide, sips, ffmpeg] of cases) {
    assert.deepEqual(pickImageProfile(size, side), { side: wantSide, sipsQuality: sips, ffmpegQuality: ffmpeg }, `${size} ${side}`);
  }
});

test("converter argument lists", () => {
  const profile = pickImageProfile(25 * MIB, 3000);
  assert.deepEqual(buildSipsImageArgs(profile, "/in.heic", "/t/image.jpg"), [
    "--resampleHeightWidthMax", "2048", "-s", "format", "jpeg", "-s", "formatOptions", "70", "/in.heic", "--out", "/t/image.jpg",
  ]);
  assert.deepEqual(buildFfmpegImageArgs(profile, "/in.heic", "/t/image.jpg", false), [
    "-hide_banner", "-loglevel", "error", "-y", "-i", "/in.heic", "-vf", "scale=2048:-2", "-q:v", "5", "-frames:v", "1", "/t/image.jpg",
  ]);
  assert.equal(buildFfmpegImageArgs(profile, "/a", "/b", true)[7], "scale=-2:2048");
  assert.deepEqual(buildFrameArgs(7.916666, "/v.mp4", "/t/frame-1.jpg"), [
    "-hide_banner", "-loglevel", "error", "-y", "-ss", "7.917", "-i", "/v.mp4", "-frames:v", "1", "-q:v", "2", "/t/frame-1.jpg",
  ]);
});

test("still-too-large text", () => {
  assert.equal(
    stillTooLargeMessage({ sizeBytes: 9 * MIB, width: 5000, height: 4000 }),
    "图片预处理后仍超出限制：压缩后文件大小约 9.00 MB，分辨率约 5000x4000。请手动压缩图片后再试。",
  );
  assert.equal(stillTooLargeMessage(null), "图片预处理后仍超出限制：压缩后文件仍然过大。请手动压缩图片后再试。");
});

test("frame plan", () => {
  const third = 23.75 / 3;
  const cases = [
    ["95 s, n = 6", 95, 6, [
      [third, 0], [2 * third, 0], [23.75 + third, 1], [23.75 + 2 * third, 1], [47.5 + 11.875, 2], [71.25 + 11.875, 3],
    ]],
    ["100 s, n = 8", 100, 8, [
      [25 / 3, 0], [50 / 3, 0], [25 + 25 / 3, 1], [25 + 50 / 3, 1], [50 + 25 / 3, 2], [50 + 50 / 3, 2], [75 + 25 / 3, 3], [75 + 50 / 3, 3],
    ]],
    ["20 s, n = 4: one segment", 20, 4, [[4, 0], [8, 0], [12, 0], [16, 0]]],
    ["no duration, n = 4", null, 4, [[0, 0], [2, 0], [4, 0], [6, 0]]],
    ["zero duration counts as none", 0, 2, [[0, 0], [2, 0]]],
    ["no count gives 3", 9, undefined, [[2.25, 0], [4.5, 0], [6.75, 0]]],
    ["at least one frame", 9, 0, [[4.5, 0]]],
    ["segments never outnumber frames", 200, 2, [[50, 0], [150, 1]]],
    ["times clamped to the duration", 0.3, 3, [[0.125, 0], [0.25, 0], [0.3, 0]]],
  ];
  for (const [name, duration, n, want] of cases) {
    const plan = planVideoFrames(duration, n);
    const segmentCount = Math.max(...want.map(([, s]) => s)) + 1;
    assert.equal(plan.length, want.length, name);
    for (const [i, [t, s]] of want.entries()) {
      assert.ok(near(plan[i].timestampSeconds, t), `${name}: frame ${i + 1} at ${plan[i].timestampSeconds}, want ${t}`);
      assert.equal(plan[i].segmentIndex, s, `${name}: frame ${i + 1} segment`);
      assert.equal(plan[i].segmentCount, segmentCount, `${name}: segment count`);
    }
  }
  const counts = planVideoFrames(95, 6).reduce((acc, f) => ((acc[f.segmentIndex] = (acc[f.segmentIndex] ?? 0) + 1), acc), []);
  assert.deepEqual(counts, [2, 2, 1, 1]);
});

test("inspection reads size, duration and picture size; an unreadable file fails", async () => {
  const video = await rampVideo(path.join(work, "clip.mp4"), 2, 50);
  const info = await inspectMediaFile(video);
  assert.equal(info.path, video);
  assert.equal(info.sizeBytes, (await fs.stat(video)).size);
  assert.ok(near(info.durationSeconds, 2, 0.1), `duration ${info.durationSeconds}`);
  assert.equal(info.width, 64);
  assert.equal(info.height, 64);
  assert.equal(info.mime, "video/mp4");

  const text = path.join(work, "notes.txt");
  await fs.writeFile(text, "not media");
  assert.deepEqual(await inspectMediaFile(text), {
    path: text, sizeBytes: 9, durationSeconds: null, width: null, height: null, mime: "application/octet-stream",
  });
  await assert.rejects(inspectMediaFile(path.join(work, "missing.png")), /ENOENT/);
});

test("a 2000 × 1500 PNG of about 3 MB passes unchanged", async () => {
  const png = await noiseImage(path.join(work, "photo.png"), 2000, 1500, "gray", 1);
  const size = (await fs.stat(png)).size;
  assert.ok(size > 2.5 * MIB && size < 8 * MIB, `size ${size}`);
  const prepared = await prepareImageForVision({ mediaPath: png });
  assert.equal(prepared.path, png);
  assert.equal(prepared.fileName, "photo.png");
  assert.equal(prepared.mime, "image/png");
  assert.equal(prepared.converted, false);
  await prepared.cleanup();
  assert.ok((await fs.stat(png)).isFile());
  assert.deepEqual(await leftovers(), []);
});

test("an image above 20 MiB becomes a JPEG of at most 2048 pixels", async () => {
  const bmp = await noiseImage(path.join(work, "huge.bmp"), 3000, 2500, "rgb24", 3);
  assert.ok((await fs.stat(bmp)).size > 20 * MIB);
  const prepared = await prepareImageForVision({ mediaPath: bmp });
  assert.equal(prepared.converted, true);
  assert.equal(prepared.fileName, "image.jpg");
  assert.equal(prepared.mime, "image/jpeg");
  assert.match(path.basename(path.dirname(prepared.path)), /^openclaw-image-normalize-/);
  const stream = (await probe(prepared.path)).streams[0];
  assert.equal(stream.codec_name, "mjpeg");
  assert.equal(Math.max(stream.width, stream.height), 2048);
  assert.ok((await fs.stat(prepared.path)).size <= 8 * MIB);
  await prepared.cleanup();
  assert.deepEqual(await leftovers(), []);
});

test("a portrait image over the side limit is scaled by its height", async () => {
  const png = await noiseImage(path.join(work, "tall.png"), 200, 4200, "gray", 1);
  const prepared = await prepareImageForVision({ mediaPath: png });
  const stream = (await probe(prepared.path)).streams[0];
  assert.equal(stream.height, 4096);
  assert.ok(stream.width < stream.height);
  await prepared.cleanup();
});

test("a .tif is always converted", async () => {
  const tif = await noiseImage(path.join(work, "scan.tif"), 64, 48, "rgb24", 3);
  const prepared = await prepareImageForVision({ mediaPath: tif });
  assert.equal(prepared.converted, true);
  assert.equal((await probe(prepared.path)).streams[0].codec_name, "mjpeg");
  await prepared.cleanup();
  assert.deepEqual(await leftovers(), []);
});

test("an image still too large after conversion fails and leaves nothing behind", async () => {
  // Within both limits, so the mildest profile applies: scaled up to 4096 pixels, noise
  // stays far above 8 MiB as a JPEG.
  const tif = await noiseImage(path.join(work, "noise.tif"), 1650, 1650, "rgb24", 3);
  assert.ok((await fs.stat(tif)).size <= 8 * MIB);
  await assert.rejects(prepareImageForVision({ mediaPath: tif }),
    /^Error: 图片预处理后仍超出限制：压缩后文件大小约 \d+\.\d\d MB，分辨率约 4096x4096。请手动压缩图片后再试。$/);
  assert.deepEqual(await leftovers(), []);
});

test("an .mp3 becomes 16 kHz mono 16-bit WAV; a .wav passes", async () => {
  const mp3 = await toneAudio(path.join(work, "voice.mp3"));
  const prepared = await prepareAudioForTranscription({ mediaPath: mp3 });
  assert.equal(prepared.converted, true);
  assert.equal(prepared.fileName, "audio.wav");
  assert.equal(prepared.mime, "audio/wav");
  const stream = (await probe(prepared.path)).streams[0];
  assert.equal(stream.codec_name, "pcm_s16le");
  assert.equal(stream.sample_rate, "16000");
  assert.equal(stream.channels, 1);
  await prepared.cleanup();

  const wav = await toneAudio(path.join(work, "voice.wav"));
  const same = await prepareAudioForTranscription({ mediaPath: wav });
  assert.deepEqual({ ...same, cleanup: undefined }, {
    path: wav, fileName: "voice.wav", mime: "audio/wav", converted: false, cleanup: undefined,
  });
  assert.deepEqual(await leftovers(), []);
});

test("an .mkv is re-encoded to MP4; an .mp4 passes", async () => {
  const mkv = await rampVideo(path.join(work, "clip.mkv"), 1, 50, { audio: true });
  const prepared = await prepareVideoForVision({ mediaPath: mkv });
  assert.equal(prepared.converted, true);
  assert.equal(prepared.fileName, "video.mp4");
  assert.equal(prepared.mime, "video/mp4");
  const info = await probe(prepared.path);
  assert.match(info.format.format_name, /mp4/);
  assert.deepEqual(info.streams.map((s) => s.codec_name).sort(), ["aac", "h264"]);
  await prepared.cleanup();

  const mp4 = await rampVideo(path.join(work, "clip.mp4"), 1, 50);
  const same = await prepareVideoForVision({ mediaPath: mp4 });
  assert.equal(same.path, mp4);
  assert.equal(same.converted, false);
  assert.deepEqual(await leftovers(), []);
});

test("the sound track of a video comes out as 16 kHz mono WAV", async () => {
  const mp4 = await rampVideo(path.join(work, "talk.mp4"), 1, 50, { audio: true });
  const track = await extractAudioTrackFromVideo({ mediaPath: mp4 });
  assert.match(path.basename(path.dirname(track.path)), /^openclaw-video-audio-/);
  const stream = (await probe(track.path)).streams[0];
  assert.equal(stream.codec_type, "audio");
  assert.equal(stream.sample_rate, "16000");
  await track.cleanup();

  const silent = await rampVideo(path.join(work, "silent.mp4"), 1, 50);
  await assert.rejects(extractAudioTrackFromVideo({ mediaPath: silent }), /^Error: 视频音轨提取失败，请确认系统已安装 ffmpeg：/);
  assert.deepEqual(await leftovers(), []);
});

test("frames come out at the planned times", async () => {
  // Brightness rises 5 per second, so each frame's mean luma tells its time.
  const video = await rampVideo(path.join(work, "ramp.mp4"), 40, 5);
  const { frames, cleanup } = await extractVideoFrames({ mediaPath: video, frameCount: 4 });
  assert.equal(frames.length, 4);
  const planned = planVideoFrames(40, 4);
  for (const [i, frame] of frames.entries()) {
    assert.equal(frame.fileName, `frame-${i + 1}.jpg`);
    assert.equal(frame.mime, "image/jpeg");
    assert.equal(frame.timestampSeconds, planned[i].timestampSeconds);
    assert.equal(frame.segmentIndex, planned[i].segmentIndex);
    assert.equal(frame.segmentCount, 2);
    // The JPEG holds full-range luma; the clip was drawn in limited range (16 to 235).
    const seconds = ((await meanLuma(frame.path)) * 219 / 255 + 16) / 5;
    assert.ok(Math.abs(seconds - frame.timestampSeconds) < 1.5, `frame ${i + 1}: ${seconds} s, planned ${frame.timestampSeconds}`);
  }
  assert.match(path.basename(path.dirname(frames[0].path)), /^openclaw-video-frames-/);
  await cleanup();
  assert.deepEqual(await leftovers(), []);
});

test("times past the last picture give no frame", async (t) => {
  // Without a readable duration the frames are planned 2 s apart; only the first lies inside
  // this 1 s clip. An ffprobe that always fails stands in for an unreadable duration.
  const video = await rampVideo(path.join(work, "clip.mp4"), 1, 50);
  const bin = path.join(work, "bin");
  await fs.mkdir(bin);
  await fs.symlink(await which("ffmpeg"), path.join(bin, "ffmpeg"));
  await fs.writeFile(path.join(bin, "ffprobe"), "#!/bin/sh\nexit 1\n", { mode: 0o755 });
  const saved = process.env.PATH;
  process.env.PATH = bin;
  t.after(() => (process.env.PATH = saved));
  const { frames, cleanup } = await extractVideoFrames({ mediaPath: video, frameCount: 3 });
  assert.deepEqual(frames.map((f) => [f.fileName, f.timestampSeconds]), [["frame-1.jpg", 0]]);
  await cleanup();
  assert.deepEqual(await leftovers(), []);
});

test("corrupt input fails with its hint and leaves no temporary folder", async () => {
  const garbage = Buffer.from("this is not a media file at all".repeat(40));
  const cases = [
    ["clip.mkv", (p) => prepareVideoForVision({ mediaPath: p }), "视频格式转换失败，请确认系统已安装 ffmpeg："],
    ["photo.heic", (p) => prepareImageForVision({ mediaPath: p }), "图片格式转换失败，请确认系统已安装 ffmpeg 或 macOS 自带 sips 可用："],
    ["voice.mp3", (p) => prepareAudioForTranscription({ mediaPath: p }), "音频格式转换失败，请确认系统已安装 ffmpeg："],
    ["clip.mp4", (p) => extractAudioTrackFromVideo({ mediaPath: p }), "视频音轨提取失败，请确认系统已安装 ffmpeg："],
    ["clip.webm", (p) => extractVideoFrames({ mediaPath: p, frameCount: 2 }), "视频抽帧失败，请确认系统已安装 ffmpeg："],
  ];
  for (const [name, run, hint] of cases) {
    const file = path.join(work, name);
    await fs.writeFile(file, garbage);
    await assert.rejects(run(file), (error) => {
      assert.ok(error.message.startsWith(hint), `${name}: ${error.message}`);
      assert.ok(error.message.length > hint.length, `${name}: the program's own text follows`);
      return true;
    });
    assert.deepEqual(await leftovers(), [], name);
  }
});

test("a missing program fails with the hint", async (t) => {
  const saved = process.env.PATH;
  process.env.PATH = path.join(work, "empty-bin");
  t.after(() => (process.env.PATH = saved));
  const mp3 = path.join(work, "voice.mp3");
  await fs.writeFile(mp3, "x");
  await assert.rejects(prepareAudioForTranscription({ mediaPath: mp3 }), /^Error: 音频格式转换失败，请确认系统已安装 ffmpeg：.*ENOENT/);
  assert.deepEqual(await leftovers(), []);
});
