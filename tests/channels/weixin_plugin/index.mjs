// A stand-in for the WeChat channel plugin's QR login, driven by a loopback fake service at
// FAKE_WEIXIN_SERVICE. Every step comes from the service through fetch:
//   POST /start {accountId, force}   -> {result} | {throw} with optional {print} first
//   POST /step  {sessionKey}         -> {print} | {ask} | {result} | {throw} | {idle}
//   POST /digits {digits}            -> {}
// A confirmed login adds its id, in the normalised form the plugin keeps its accounts under
// ("abc@im.bot" -> "abc-im-bot"), to openclaw-weixin/accounts.json in the state folder.
import fs from "node:fs";
import path from "node:path";

const base = process.env.FAKE_WEIXIN_SERVICE;

async function call(route, body) {
  const text = JSON.stringify(body);
  // The real plugin sets Content-Length itself; the helper's fetch patch must cope.
  const response = await fetch(`${base}${route}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "Content-Length": String(Buffer.byteLength(text)) },
    body: text,
  });
  return response.json();
}

function readDigits() {
  return new Promise((resolve) => {
    let buffer = "";
    const onData = (chunk) => {
      buffer += chunk;
      const newline = buffer.indexOf("\n");
      if (newline >= 0) {
        process.stdin.off("data", onData);
        process.stdin.pause();
        resolve(buffer.slice(0, newline).trim());
      }
    };
    process.stdin.on("data", onData);
    process.stdin.resume();
  });
}

function normalise(accountId) {
  return accountId
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

function remember(rawAccountId) {
  const accountId = normalise(rawAccountId);
  const file = path.join(process.env.OPENCLAW_STATE_DIR, "openclaw-weixin", "accounts.json");
  let ids = [];
  try {
    ids = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch {
    ids = [];
  }
  if (!ids.includes(accountId)) {
    ids.push(accountId);
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(ids));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const weixinPlugin = {
  id: "openclaw-weixin",
  gateway: {
    async loginWithQrStart(options) {
      const step = await call("/start", options);
      if (step.print) {
        process.stdout.write(step.print);
      }
      if (step.throw) {
        throw new Error(step.throw);
      }
      return step.result;
    },
    async loginWithQrWait(options) {
      await call("/wait", options);
      for (;;) {
        const step = await call("/step", { sessionKey: options.sessionKey });
        if (step.print) {
          process.stdout.write(step.print);
        } else if (step.ask) {
          process.stdout.write(step.ask);
          await call("/digits", { digits: await readDigits() });
        } else if (step.throw) {
          throw new Error(step.throw);
        } else if (step.result) {
          if (step.result.connected && step.result.accountId) {
            remember(step.result.accountId);
          }
          return step.result;
        } else {
          await sleep(20);
        }
      }
    },
  },
};

export default {
  id: "openclaw-weixin",
  name: "WeChat (test stand-in)",
  register() {},
};
