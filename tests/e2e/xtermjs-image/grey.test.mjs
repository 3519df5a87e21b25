// kelvorn's logo in real xterm.js with its image add-on, in headless
// Chromium, in 256 colours (TERM=xterm-256color, no COLORTERM): the sixel
// picture leaves its background unset, so every pixel of the picture's
// rectangle that is not one of the picture's own colours is exactly the grey
// of the window's cells around it (xterm.js shows palette 248 as 168, where a
// sixel register could only come near it).
//
// The page (xterm.js and the add-on from node_modules) is served on loopback;
// pty_relay.py gives the program a pty and carries bytes both ways, so
// xterm.js itself answers the program's queries (sixel support, cell size,
// the repeat probe).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const BIN = process.env.KELVORN_BIN;
const SOURCE = process.env.KELVORN_SOURCE;
const CHROMIUM = process.env.KELVORN_CHROMIUM;
if (!BIN || !SOURCE || !CHROMIUM) throw new Error('KELVORN_BIN, KELVORN_SOURCE and KELVORN_CHROMIUM must be set');
const WAIT_MS = 15000;
const PICTURE = { top: 3, bottom: 22, left: 11, right: 70 };  // the logo's cells
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} never came within ${ms / 1000} s`);
    await sleep(50);
  }
}

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/xterm.css">
<style>html, body { margin: 0; background: #000; } #terminal { display: inline-block; }</style></head>
<body><div id="terminal"></div>
<script src="/xterm.js"></script><script src="/addon-image.js"></script>
<script>
  const term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0, fontSize: 15,
    cursorBlink: false, windowOptions: { getWinSizePixels: true, getCellSizePixels: true, getWinSizeChars: true } });
  term.loadAddon(new ImageAddon.ImageAddon());
  term.open(document.getElementById('terminal'));
  term.onData((data) => window.toProgram(data));
  term.onBinary((data) => window.toProgram(data));
  window.feed = (base64) => new Promise((resolve) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    term.write(bytes, resolve);
  });
  window.grid = () => {
    const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    return { x: r.x, y: r.y, cellWidth: r.width / term.cols, cellHeight: r.height / term.rows };
  };
</script></body></html>`;

// Only these, on loopback; anything else is not found.
const FILES = {
  '/xterm.js': ['@xterm/xterm/lib/xterm.js', 'text/javascript'],
  '/xterm.css': ['@xterm/xterm/css/xterm.css', 'text/css'],
  '/addon-image.js': ['@xterm/addon-image/lib/addon-image.js', 'text/javascript'],
};
function startServer() {
  const server = http.createServer((request, response) => {
    const file = FILES[request.url];
    if (request.method === 'GET' && request.url === '/') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PAGE);
    } else if (request.method === 'GET' && file) {
      response.writeHead(200, { 'content-type': file[1] }).end(readFileSync(join(here, 'node_modules', file[0])));
    } else {
      response.writeHead(404).end();
    }
  });
  server.requestTimeout = 5000;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// An 8-bit RGB or RGBA PNG, as Chromium writes its screenshots.
function decodePng(buffer) {
  let at = 8, width = 0, height = 0, channels = 0;
  const chunks = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0), height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'not an 8-bit PNG');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels && body[12] === 0, 'not a plain RGB(A) PNG');
    } else if (type === 'IDAT') {
      chunks.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels, pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)] };
}

function freshDemo(scratch) {
  const dir = join(scratch, 'demo');
  cpSync(join(SOURCE, 'demo'), dir, { recursive: true });
  return dir;
}

async function main() {
  const scratch = mkdtempSync(join(tmpdir(), 'kv-xtermjs-image-'));
  let server, browser, relay;
  try {
    server = await startServer();
    const url = `http://127.0.0.1:${server.address().port}/`;
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${join(scratch, 'profile')}`];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
      defaultViewport: { width: 1100, height: 700 }, protocolTimeout: 30000 });
    const page = await browser.newPage();
    const output = [];
    await page.exposeFunction('toProgram', (data) => relay && relay.stdin.write(Buffer.from(data, 'latin1')));
    await page.goto(url, { waitUntil: 'load' });

    const base = { ...process.env };
    for (const name of ['COLORTERM', 'NO_COLOR', 'TMUX', 'STY', 'LANG', 'LC_ALL', 'LC_CTYPE', 'KELVORN_CHARSET'])
      delete base[name];
    relay = spawn('python3', [join(SOURCE, 'tests/e2e/xtermjs/pty_relay.py'), '25', '80', join(BIN, 'kelvorn')], {
      cwd: freshDemo(scratch), stdio: ['pipe', 'pipe', 'inherit', 'pipe'],
      env: { ...base, LANG: 'C.UTF-8', TERM: 'xterm-256color', PYTHONCOERCECLOCALE: '0' },
    });
    // Every chunk into the page in order; `fed` settles once xterm.js has taken them all.
    let fed = Promise.resolve();
    relay.stdout.on('data', (chunk) => {
      output.push(chunk);
      fed = fed.then(() => page.evaluate((b64) => window.feed(b64), chunk.toString('base64')));
    });
    const written = () => Buffer.concat(output).toString('latin1');
    await until('the logo as a sixel picture', () => /\x1bP[0-9;]*q/.test(written()) &&
      written().includes('Press ENTER to Continue'));
    // Settled: nothing more written for a while, and all of it drawn.
    let seen = -1;
    await until('the logo settled', async () => {
      await fed;
      await sleep(300);
      const now = written().length;
      const settled = now === seen;
      seen = now;
      return settled;
    });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const g = await page.evaluate(() => window.grid());
    const shot = decodePng(Buffer.from(await page.screenshot({ type: 'png' })));

    // The window's grey: the middle of blank cells of the window (row 2, above the picture).
    const centre = (row, column) => shot.at(Math.floor(g.x + (column - 0.5) * g.cellWidth),
      Math.floor(g.y + (row - 0.5) * g.cellHeight));
    const grey = centre(2, 40);
    assert.deepEqual(centre(2, 20), grey, 'the window above the picture is not one colour');
    assert.ok(grey[0] === grey[1] && grey[1] === grey[2] && grey[0] > 120 && grey[0] < 220,
      `the window is not grey in 256 colours: ${grey}`);
    // Every pixel of the picture's rectangle: a picture colour, or the window's grey exactly.
    const x0 = Math.ceil(g.x + (PICTURE.left - 1) * g.cellWidth), x1 = Math.floor(g.x + PICTURE.right * g.cellWidth);
    const y0 = Math.ceil(g.y + (PICTURE.top - 1) * g.cellHeight), y1 = Math.floor(g.y + PICTURE.bottom * g.cellHeight);
    let exact = 0, nearly = 0, other = 0, example;
    for (let y = y0; y < y1; ++y) {
      for (let x = x0; x < x1; ++x) {
        const [r, gg, b] = shot.at(x, y);
        if (r === grey[0] && gg === grey[1] && b === grey[2]) {
          ++exact;
        } else if (Math.abs(r - grey[0]) <= 12 && Math.abs(gg - grey[1]) <= 12 && Math.abs(b - grey[2]) <= 12) {
          ++nearly;
          example ??= `(${x}, ${y}) ${[r, gg, b]}`;
        } else {
          ++other;
        }
      }
    }
    const total = (x1 - x0) * (y1 - y0);
    assert.ok(other > total / 10, `the picture is not drawn in its rectangle (${other} of ${total} pixels)`);
    assert.ok(exact > total / 4, `the picture's background is not the window's grey ${grey} (${exact} of ${total})`);
    assert.equal(nearly, 0, `${nearly} pixels of the picture are a grey near the window's ${grey}, not it: ${example}`);
    console.log(`PASS: in 256 colours the picture's background is the window's grey ${grey} ` +
      `(${exact} pixels exactly, none near it)`);

    relay.stdin.write('\r');
    await until('the menu', () => written().includes('Hold down alternate key and press highlighted letter.'));
    const control = relay.stdio[3];
    const ended = new Promise((resolve) => control.on('data', (line) => resolve(JSON.parse(line.toString()))));
    relay.stdin.write('\x1bx');
    const end = await Promise.race([ended, sleep(WAIT_MS).then(() => null)]);
    assert.ok(end, 'the program did not end after Alt+X');
    assert.equal(end.exit, 0, `the program ended with status ${end.exit}`);
    assert.ok(end.termios_same, "the terminal's settings changed");
    relay = null;
    console.log('PASS: Enter and Alt+X end it, the terminal as found');
  } finally {
    if (relay) relay.kill('SIGTERM');
    if (browser) await browser.close();
    if (server) server.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(`FAIL: ${error.message}`);
  process.exit(1);
});
