// The manager's bridge to the WeChat channel plugin's QR login. Commands arrive as one JSON
// object per line on standard input; replies and events leave as one JSON object per line on
// standard output. While a wait runs, the plugin's own output is turned into events and the
// digits typed for the phone's prompt reach the plugin unread.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const originalStdoutWrite = process.stdout.write.bind(process.stdout);
process.stdin.setEncoding("utf8");
// The manager closed its end: nobody is left to answer.
process.stdin.on("end", () => process.exit(0));

function writeProtocol(payload) {
  originalStdoutWrite(`${JSON.stringify(payload)}\n`);
}

let commandBuffer = "";
let commandResolver = null;

function detachCommandReader() {
  process.stdin.off("data", onCommandData);
  process.stdin.pause();
}

function onCommandData(chunk) {
  commandBuffer += chunk;
  const newline = commandBuffer.indexOf("\n");
  if (newline >= 0 && commandResolver) {
    const line = commandBuffer.slice(0, newline).trim();
    commandBuffer = commandBuffer.slice(newline + 1);
    const resolve = commandResolver;
    commandResolver = null;
    detachCommandReader();
    resolve(line);
  }
}

function waitForCommandLine() {
  return new Promise((resolve) => {
    commandResolver = resolve;
    process.stdin.on("data", onCommandData);
    process.stdin.resume();
  });
}

function patchFetchForWeixinPlugin() {
  if (globalThis.__openclawWeixinFetchPatched) {
    return;
  }
  if (typeof globalThis.fetch !== "function") {
    throw new Error("当前 Node 运行时不支持 fetch");
  }
  const previousFetch = globalThis.fetch;
  globalThis.fetch = (input, init) => {
    if (init && init.headers) {
      const headers = new Headers(init.headers);
      headers.delete("content-length");
      headers.delete("Content-Length");
      return previousFetch(input, { ...init, headers });
    }
    return previousFetch(input, init);
  };
  globalThis.__openclawWeixinFetchPatched = true;
}

async function loadWeixinPlugin(sourcePath) {
  patchFetchForWeixinPlugin();
  const resolved = path.resolve(String(sourcePath));
  if (!fs.existsSync(resolved)) {
    throw new Error(`微信插件入口不存在: ${resolved}`);
  }
  const candidates = [resolved, path.join(path.dirname(resolved), "src", "channel.js")];
  for (const candidate of candidates) {
    if (!fs.existsSync(candidate)) {
      continue;
    }
    const module = await import(pathToFileURL(candidate).href);
    const plugin = module.weixinPlugin;
    const gateway = plugin && plugin.gateway;
    if (gateway && typeof gateway.loginWithQrStart === "function" &&
        typeof gateway.loginWithQrWait === "function") {
      return plugin;
    }
  }
  throw new Error("微信插件未暴露二维码登录网关能力");
}

function findQrUrl(text) {
  const runs = text.match(/https?:\/\/\S+/g);
  if (!runs) {
    return null;
  }
  const last = runs[runs.length - 1].replace(/[)\]}>,]+$/, "");
  return last.length > 0 ? last : null;
}

const statusRules = [
  ["正在验证", "status", "已扫码，正在等待微信确认连接..."],
  ["已连接过此 OpenClaw，无需重复连接", "status", "该微信已经连接过当前 OpenClaw，无需重复扫码。"],
  ["输入手机微信显示的数字，以继续连接：", "need_verify_code", "请输入手机微信上显示的数字。"],
  ["你输入的数字不匹配", "need_verify_code", "验证码不匹配，请重新输入手机微信上的数字。"],
  ["多次输入错误", "need_verify_code", "验证码多次输入错误，二维码可能会刷新，请留意新二维码。"],
];

async function handleStart(command) {
  const plugin = await loadWeixinPlugin(command.sourcePath);
  const result = await plugin.gateway.loginWithQrStart({
    accountId: command.accountId,
    force: Boolean(command.force),
    verbose: false,
  });
  writeProtocol({ kind: "start_result", result });
}

async function handleWait(command) {
  const plugin = await loadWeixinPlugin(command.sourcePath);
  let latestQrDataUrl = typeof command.currentQrDataUrl === "string" ? command.currentQrDataUrl : null;
  process.stdout.write = (chunk, encoding, callback) => {
    const text = typeof chunk === "string" ? chunk : Buffer.from(chunk).toString("utf8");
    const message = text.trim();
    for (const [needle, event, eventMessage] of statusRules) {
      if (message.includes(needle)) {
        writeProtocol({ event, message: eventMessage });
        break;
      }
    }
    const qrUrl = findQrUrl(text);
    if (qrUrl && qrUrl !== latestQrDataUrl) {
      latestQrDataUrl = qrUrl;
      writeProtocol({
        event: "qr_update",
        message: "二维码已刷新，请使用新的二维码继续扫码。",
        qrDataUrl: qrUrl,
      });
    }
    const done = typeof encoding === "function" ? encoding : callback;
    if (typeof done === "function") {
      done();
    }
    return true;
  };
  try {
    const result = await plugin.gateway.loginWithQrWait({
      accountId: command.accountId,
      timeoutMs: typeof command.timeoutMs === "number" ? command.timeoutMs : 480000,
      currentQrDataUrl: latestQrDataUrl ?? undefined,
      sessionKey: command.sessionKey,
    });
    writeProtocol({ kind: "wait_result", result, latestQrDataUrl });
  } finally {
    process.stdout.write = originalStdoutWrite;
  }
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

async function main() {
  for (;;) {
    const line = await waitForCommandLine();
    if (!line) {
      continue;
    }
    let command;
    try {
      command = JSON.parse(line);
    } catch (error) {
      writeProtocol({ kind: "error", message: `无法解析 helper 命令: ${errorText(error)}` });
      continue;
    }
    try {
      const name = command && command.command;
      if (name === "start") {
        await handleStart(command);
      } else if (name === "wait") {
        await handleWait(command);
      } else {
        writeProtocol({ kind: "error", message: `未知 helper 命令: ${name}` });
      }
    } catch (error) {
      writeProtocol({ kind: "error", message: errorText(error) });
    }
  }
}

main().catch((error) => {
  writeProtocol({ kind: "fatal", message: errorText(error) });
  process.exit(1);
});
