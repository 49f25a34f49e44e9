// Fails unless ui/dist holds exactly the four files the core embeds: index.html,
// logo.png, and the one script bundle and one style sheet that index.html links.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = fileURLToPath(new URL('../dist', import.meta.url));

function listFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [relative(dist, path).split(sep).join('/')];
  });
}

const problems = [];
let files;
try {
  files = listFiles(dist).sort();
} catch (error) {
  console.error(`check-dist: cannot read ${dist}: ${error.message}`);
  process.exit(1);
}

let html = '';
try {
  html = readFileSync(join(dist, 'index.html'), 'utf8');
} catch {
  problems.push('index.html is missing');
}

const script = html.match(/<script type="module" crossorigin src="\/(assets\/index-[\w-]+\.js)"><\/script>/);
const style = html.match(/<link rel="stylesheet" crossorigin href="\/(assets\/index-[\w-]+\.css)">/);
if (!script) problems.push('index.html links no module script /assets/index-<hash>.js with crossorigin');
if (!style) problems.push('index.html links no style sheet /assets/index-<hash>.css with crossorigin');
if (script && style && script.index > style.index) problems.push('the module script must come before the style sheet');
if (!html.includes('<html lang="zh-CN">')) problems.push('index.html is not lang="zh-CN"');
if (!html.includes('<link rel="icon" type="image/png" href="/logo.png" />')) {
  problems.push('index.html has no icon link to /logo.png');
}
if (!html.includes('<title>维克澜 | Vexlan</title>')) problems.push('index.html has the wrong title');
if (!html.includes("localStorage.getItem('vexlan-theme')")) problems.push('index.html lacks the theme script');

const expected = ['index.html', 'logo.png', script?.[1], style?.[1]].filter(Boolean).sort();
const extra = files.filter((f) => !expected.includes(f));
const missing = expected.filter((f) => !files.includes(f));
if (extra.length) problems.push(`unexpected files: ${extra.join(', ')}`);
if (missing.length) problems.push(`missing files: ${missing.join(', ')}`);

if (problems.length) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
console.log(`check-dist: ok (${files.join(', ')})`);
