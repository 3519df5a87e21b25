// The real programs in xterm.js (headless): pty_relay.py gives the program a
// pty; every byte it writes goes into the terminal, and what the terminal
// sends (typed keys, mouse reports, answers to the program's queries) goes
// back. The screen is read from xterm.js's buffer, cell by cell.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, existsSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import xterm from '@xterm/headless';

const { Terminal } = xterm;
const here = dirname(fileURLToPath(import.meta.url));
export const bin = process.env.KELVORN_BIN;
export const source = process.env.KELVORN_SOURCE;
if (!bin || !source) throw new Error('KELVORN_BIN and KELVORN_SOURCE must name the built programs and the source');

const WAIT_MS = 10000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh copy of the sample folder with MXPURGE where 2.BAT finds it; removed at exit.
const scratch = mkdtempSync(join(tmpdir(), 'kv-xtermjs-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
let demos = 0;
export function freshDemo() {
  const dir = join(scratch, `demo${++demos}`);
  cpSync(join(source, 'demo'), dir, { recursive: true });
  if (existsSync(join(bin, 'MXPURGE'))) copyFileSync(join(bin, 'MXPURGE'), join(dir, 'MXPURGE'));
  return dir;
}
export const scratchFile = (name) => join(scratch, name);

// Keys as xterm.js sends them (the cursor keys follow DECCKM).
const KEYS = {
  Enter: '\r', Tab: '\t', Escape: '\x1b', PageDown: '\x1b[6~', PageUp: '\x1b[5~',
  Up: 'A', Down: 'B', Right: 'C', Left: 'D', Home: 'H', End: 'F', CtrlL: '\x0c',
};

// How a cell's colour is held: the mode and its value (a palette index or 0xRRGGBB).
function colour(cell, which) {
  const fg = which === 'fg';
  if (fg ? cell.isFgDefault() : cell.isBgDefault()) return { mode: 'default' };
  const value = fg ? cell.getFgColor() : cell.getBgColor();
  if (fg ? cell.isFgRGB() : cell.isBgRGB()) return { mode: 'rgb', value };
  return { mode: 'palette', value };
}

// Sessions whose program has not ended: a failed test leaves no program behind.
const running = new Set();
export function endAll() {
  for (const session of running) session.child.kill('SIGTERM');  // the program gets SIGHUP from its pty
}

export class Session {
  // program: a path; env: added to this process's environment (COLORTERM and the
  // like are dropped first, so each run states what its terminal says).
  // cellPixels ({ width, height }): answer the pixel-size queries as xterm.js
  // in a page does, from its rendered cell size; headless, nothing answers them.
  constructor({ dir, columns = 80, rows = 25, env = {}, program = join(bin, 'kelvorn'), args = [], cellPixels }) {
    const pixels = Boolean(cellPixels);
    this.term = new Terminal({ cols: columns, rows, allowProposedApi: true, scrollback: 0,
      windowOptions: { getWinSizeChars: true, getWinSizePixels: pixels, getCellSizePixels: pixels } });
    if (pixels) {
      const core = this.term._core;
      core._inputHandler.onRequestWindowsOptionsReport((type) => {
        const { width, height } = cellPixels;
        core.coreService.triggerDataEvent(type === 0 ? `\x1b[4;${height * this.term.rows};${width * this.term.cols}t`
          : `\x1b[6;${height};${width}t`);
      });
    }
    const base = { ...process.env };
    for (const name of ['COLORTERM', 'NO_COLOR', 'TMUX', 'STY', 'LANG', 'LC_ALL', 'LC_CTYPE', 'KELVORN_CHARSET'])
      delete base[name];
    this.child = spawn('python3', [join(here, 'pty_relay.py'), String(rows), String(columns), program, ...args], {
      cwd: dir, env: { LANG: 'C.UTF-8', ...base, ...env, PYTHONCOERCECLOCALE: '0' },
      stdio: ['pipe', 'pipe', 'inherit', 'pipe'],
    });
    this.output = [];  // every chunk the program wrote
    this.child.stdout.on('data', (chunk) => {
      this.output.push(chunk);
      this.term.write(chunk);
    });
    // What the terminal sends once the program has gone is lost, as in a real one.
    this.child.stdin.on('error', () => {});
    this.term.onData((data) => this.child.stdin.write(data));
    this.term.onBinary((data) => this.child.stdin.write(Buffer.from(data, 'binary')));
    this.report = null;
    let lines = '';
    this.child.stdio[3].on('data', (data) => {
      lines += data.toString();
      if (lines.includes('\n')) this.report = JSON.parse(lines.split('\n')[0]);
    });
    running.add(this);
    this.closed = new Promise((resolve) => this.child.on('close', resolve));
    this.closed.then(() => running.delete(this));
  }

  // The buffer on show: 'normal' or 'alternate'.
  get bufferType() { return this.term.buffer.active.type; }
  get cursorHidden() { return this.term._core.coreService.isCursorHidden; }

  text(row) {
    const line = this.term.buffer.active.getLine(row - 1);
    return line ? line.translateToString(true) : '';
  }
  screen() {
    const lines = [];
    for (let r = 1; r <= this.term.rows; r++) lines.push(this.text(r));
    return lines.join('\n');
  }
  has(text) { return this.screen().includes(text); }
  // One cell (rows and columns from 1): its character and colours as shown
  // (inverse video swaps them).
  cell(row, column) {
    const c = this.term.buffer.active.getLine(row - 1).getCell(column - 1);
    const [fg, bg] = c.isInverse() ? ['bg', 'fg'] : ['fg', 'bg'];
    return { ch: c.getChars() || ' ', fg: colour(c, fg), bg: colour(c, bg) };
  }
  // Every cell as the eye sees it, one row a line: its character, its colours
  // as shown (inverse video swapped) and its attributes; a blank shows only
  // its background and the lines drawn through it.
  snapshot() {
    const rows = [];
    for (let r = 0; r < this.term.rows; r++) {
      const line = this.term.buffer.active.getLine(r);
      const cells = [];
      for (let c = 0; c < this.term.cols; c++) {
        const cell = line.getCell(c);
        const ch = cell.getChars() || ' ';
        const lines = ['Underline', 'Strikethrough', 'Overline'];
        const attrs = (ch === ' ' ? lines : ['Bold', 'Dim', 'Italic', 'Blink', 'Invisible', ...lines])
          .filter((name) => cell[`is${name}`]()).join(',');
        const [fg, bg] = (cell.isInverse() ? ['bg', 'fg'] : ['fg', 'bg'])
          .map((which) => colour(cell, which)).map(({ mode, value }) => `${mode}${value ?? ''}`);
        cells.push(`[${ch} ${ch === ' ' && !attrs ? '' : fg}/${bg} ${attrs}]`);
      }
      rows.push(cells.join(''));
    }
    return rows.join('\n');
  }
  written() { return Buffer.concat(this.output); }

  // Writes are parsed asynchronously: waits until the terminal has taken in all it was given.
  flush() { return new Promise((resolve) => this.term.write('', resolve)); }

  async waitUntil(done, what, ms = WAIT_MS) {
    const deadline = Date.now() + ms;
    for (;;) {
      await this.flush();
      if (done()) return;
      if (Date.now() > deadline) throw new Error(`${what} never came; the screen shows:\n${this.screen()}`);
      await sleep(30);
    }
  }
  waitFor(text, ms) { return this.waitUntil(() => this.has(text), `"${text}"`, ms); }
  waitGone(text, ms) { return this.waitUntil(() => !this.has(text), `the end of "${text}"`, ms); }
  // Until the screen (or what `view` reads of it) has not changed for `quiet` milliseconds.
  async settle(quiet = 150, view = () => this.screen()) {
    let last = null, since = 0;
    await this.waitUntil(() => {
      const now = view();
      if (now !== last) [last, since] = [now, Date.now()];
      return Date.now() - since >= quiet;
    }, 'a settled screen');
  }

  // Types text or a named key, as the terminal sends it.
  type(text) { this.term.input(text, true); }
  key(name) {
    const k = KEYS[name];
    if (k.length === 1 && 'ABCDHF'.includes(k)) {
      this.type((this.term.modes.applicationCursorKeysMode ? '\x1bO' : '\x1b[') + k);
    } else {
      this.type(k);
    }
  }
  alt(letter) { this.type('\x1b' + letter); }
  // The mouse through xterm.js's own encoder (rows and columns from 1): a
  // left click, or a move with no button held.
  mouse(row, column, button, action) {
    this.term._core.coreMouseService.triggerMouseEvent({ col: column - 1, row: row - 1, x: 0, y: 0,
      button, action, ctrl: false, alt: false, shift: false });
  }
  click(row, column) {
    this.mouse(row, column, 0, 1);
    this.mouse(row, column, 0, 0);
  }
  move(row, column) { this.mouse(row, column, 3, 32); }
  // The window takes a new size, as when the user drags its corner.
  resize(columns, rows) {
    this.term.resize(columns, rows);
    this.child.stdio[3].write(`resize ${rows} ${columns}\n`);
  }

  // Until the program has ended; then the shell's line comes after it, as in a
  // terminal where a shell started the program. Answers the relay's report.
  async ended(ms = WAIT_MS) {
    const timer = setTimeout(() => this.child.kill('SIGKILL'), ms);
    await this.closed;
    clearTimeout(timer);
    if (!this.report) throw new Error(`the program did not end within ${ms} ms; the screen shows:\n${this.screen()}`);
    this.term.write('\r\nPROGRAM ENDED');
    await this.flush();
    return this.report;
  }
}
