// A gateway client as the memory page is one: opens the WebSocket with the manager's Origin,
// hands the challenge's nonce to the test through files, sends the parameters it gets back as
// "connect", then asks "doctor.memory.status". What happened goes to result.json.
//
// node connect_client.mjs <ws url> <origin> <exchange folder> <peer node_modules>
// With NULL_AUTH=1 the parameters are sent with `auth: null`.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [url, origin, dir, nodeModules] = process.argv.slice(2);
const WebSocket = createRequire(path.join(nodeModules, 'index.js'))('ws');
const result = {};
const finish = () => {
  fs.writeFileSync(path.join(dir, 'result.json'), JSON.stringify(result));
  process.exit(0);
};
setTimeout(() => { result.timeout = true; finish(); }, 25000);

async function waitForParams() {
  const file = path.join(dir, 'params.json');
  for (;;) {
    if (fs.existsSync(file)) return JSON.parse(fs.readFileSync(file, 'utf8'));
    await new Promise((r) => setTimeout(r, 50));
  }
}

const socket = new WebSocket(url, { headers: { Origin: origin } });
socket.on('message', async (data) => {
  const frame = JSON.parse(String(data));
  if (frame.type === 'event' && frame.event === 'connect.challenge') {
    fs.writeFileSync(path.join(dir, 'nonce'), String(frame.payload?.nonce ?? ''));
    const params = await waitForParams();
    if (process.env.NULL_AUTH === '1') params.auth = null;
    socket.send(JSON.stringify({ type: 'req', id: 'connect-1', method: 'connect', params }));
  } else if (frame.type === 'res' && frame.id === 'connect-1') {
    result.connect = { ok: frame.ok, error: frame.error?.message ?? null };
    if (!frame.ok) return finish();
    socket.send(JSON.stringify({ type: 'req', id: 'memory-1', method: 'doctor.memory.status', params: {} }));
  } else if (frame.type === 'res' && frame.id === 'memory-1') {
    result.memory = { ok: frame.ok, error: frame.error?.message ?? null };
    finish();
  }
});
socket.on('close', (code, reason) => {
  result.close = { code, reason: String(reason) };
  finish();
});
socket.on('error', (error) => {
  result.error = String(error?.message ?? error);
  finish();
});
