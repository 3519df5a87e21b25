// The shell's main flows in xterm.js: start, logo, menu, Alt keys, the mouse,
// the viewer at 25 and 50 lines, printing to a file, purging, Alt+X, and the
// terminal as it was found afterwards. Cells and colours come from xterm.js's buffer.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { Session, endAll, freshDemo, scratchFile } from './harness.mjs';

afterEach(endAll);

const BLUE = 0x0000aa, GREY = 0xaaaaaa, WHITE = 0xffffff, BLACK = 0x000000;
const MENU_HINT = 'Hold down alternate key and press highlighted letter.';

// The 256-colour index nearest to an RGB colour, from the cube and the grey ramp.
function nearest256(rgb) {
  const cube = [0, 95, 135, 175, 215, 255];
  const palette = (i) => (i >= 232 ? Array(3).fill(8 + 10 * (i - 232))
    : [cube[Math.floor((i - 16) / 36)], cube[Math.floor((i - 16) / 6) % 6], cube[(i - 16) % 6]]);
  const want = [(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255];
  let best = 16, bestDistance = Infinity;
  for (let i = 16; i < 256; i++) {
    const d = palette(i).reduce((sum, v, k) => sum + (v - want[k]) ** 2, 0);
    if (d < bestDistance) [best, bestDistance] = [i, d];
  }
  return best;
}
const rgb = (value) => ({ mode: 'rgb', value });
const indexed = (value) => ({ mode: 'palette', value: nearest256(value) });

// xterm.js reports no sixel: the picture is half blocks in its own place
// (rows 3-22, columns 11-70) only; the bottom frame row is made of them too.
function expectHalfBlockPicture(s) {
  let inside = 0;
  for (let r = 1; r <= 25; r++) {
    for (let c = 1; c <= 80; c++) {
      const half = '▀▄'.includes(s.cell(r, c).ch);
      if (r >= 3 && r <= 22 && c >= 11 && c <= 70) inside += half;
      else if (half) assert.ok(r === 25, `a half block outside the picture at ${r},${c}`);
    }
  }
  assert.ok(inside > 200, `only ${inside} cells of the picture`);
  assert.doesNotMatch(s.written().toString('latin1'), /\x1bP[0-9;]*q/, 'sixel sent to a terminal that reported none');
}

async function toMenu(s) {
  await s.waitFor('Press ENTER to Continue');
  s.key('Enter');
  await s.waitFor(MENU_HINT);
  await s.settle();
}

// After the program: its status, the tty's settings, the main buffer, the
// cursor shown, no mouse reports, normal keys, wrapping on, colours reset.
async function expectEndedCleanly(s, status = 0) {
  const report = await s.ended();
  assert.equal(report.exit, status, 'exit status');
  assert.ok(report.termios_same, `terminal settings changed: ${report.termios.join(' -> ')}`);
  assert.equal(s.bufferType, 'normal', 'still on the alternate screen');
  assert.equal(s.cursorHidden, false, 'the cursor is still hidden');
  const modes = s.term.modes;
  assert.equal(modes.mouseTrackingMode, 'none', 'mouse reporting is still on');
  assert.equal(modes.applicationCursorKeysMode, false, 'cursor keys left in application mode');
  assert.equal(modes.wraparoundMode, true, 'autowrap left off');
  assert.equal(modes.synchronizedOutputMode, false, 'synchronized output left on');
  const row = s.term.buffer.active.cursorY + 1;
  const ended = s.cell(row, 1);
  assert.equal(ended.ch, 'P');
  assert.deepEqual([ended.fg, ended.bg], [{ mode: 'default' }, { mode: 'default' }], 'colours not reset');
}

test('logo and menu in 24-bit colour, Alt+X', async () => {
  const s = new Session({ dir: freshDemo(), env: { TERM: 'xterm-256color', COLORTERM: 'truecolor' } });
  await s.waitFor('Press ENTER to Continue');
  await s.settle();
  assert.equal(s.bufferType, 'alternate');
  assert.equal(s.cursorHidden, true);
  assert.notEqual(s.term.modes.mouseTrackingMode, 'none', 'mouse reporting is off');
  // The frame whole on the top row, the bottom row's frame on grey.
  assert.equal(s.text(1), '█'.repeat(80));
  assert.match(s.text(25), /^█▄{78}█$/);
  assert.deepEqual(s.cell(1, 40).fg, rgb(BLUE));
  expectHalfBlockPicture(s);
  s.key('Enter');
  await s.waitFor(MENU_HINT);
  await s.settle();
  for (const item of ['THE KELVORN PROGRAM', 'Run Program', 'Purge Files', 'Help', 'Exit',
    'Wyrnwood Flow Instruments Ltd', 'Phone ... (000) 555-0100']) assert.ok(s.has(item), `menu lacks ${item}`);
  // The style file's colours: Exit's face light grey on blue, its hot key
  // white; the maker's line black on the light grey window.
  const exitRow = s.screen().split('\n').findIndex((line) => line.includes('Exit')) + 1;
  const exitColumn = s.text(exitRow).indexOf('Exit') + 1;
  assert.deepEqual(s.cell(exitRow, exitColumn), { ch: 'E', fg: rgb(GREY), bg: rgb(BLUE) });
  assert.deepEqual(s.cell(exitRow, exitColumn + 1), { ch: 'x', fg: rgb(WHITE), bg: rgb(BLUE) });
  const maker = s.text(4).indexOf('Wyrnwood') + 1;
  assert.deepEqual(s.cell(4, maker), { ch: 'W', fg: rgb(BLACK), bg: rgb(GREY) });
  // Esc never ends the menu.
  s.key('Escape');
  await s.settle();
  assert.ok(s.has('THE KELVORN PROGRAM'), 'Esc left the menu');
  s.alt('x');
  await expectEndedCleanly(s);
});

test('pixel sizes answered but no sixel reported: the picture stays half blocks', async () => {
  const s = new Session({ dir: freshDemo(), env: { TERM: 'xterm-256color', COLORTERM: 'truecolor' },
    cellPixels: { width: 9, height: 17 } });
  await s.waitFor('Press ENTER to Continue');
  await s.settle();
  assert.match(s.written().toString('latin1'), /\x1b\[1[46]t/, 'the program asked no pixel size');
  expectHalfBlockPicture(s);
  await toMenu(s);
  s.alt('x');
  await expectEndedCleanly(s);
});

test('a locale that is not UTF-8: only ASCII bytes, the frame still drawn in its colour', async () => {
  const s = new Session({ dir: freshDemo(), env: { TERM: 'xterm-256color', COLORTERM: 'truecolor', LANG: 'C' } });
  await toMenu(s);
  const high = [...new Set(s.written().filter((b) => b >= 0x80))];
  assert.deepEqual(high, [], 'bytes past ASCII in a C locale');
  // A frame cell is blue to the eye: a block in blue, or a blank on blue.
  const seen = ({ ch, fg, bg }) => (ch === ' ' ? bg : ch === '█' ? fg : null);
  for (const column of [2, 10, 79]) assert.deepEqual(seen(s.cell(1, column)), rgb(BLUE), `frame at 1,${column}`);
  for (const row of [2, 12, 24]) assert.deepEqual(seen(s.cell(row, 1)), rgb(BLUE), `frame at ${row},1`);
  s.alt('x');
  await expectEndedCleanly(s);
});

test('the drawn pointer over the picture and beside it', async () => {
  const s = new Session({ dir: freshDemo(), env: { TERM: 'xterm-256color', COLORTERM: 'truecolor' } });
  await s.waitFor('Press ENTER to Continue');
  await s.settle();
  // A cell as the eye sees it: a blank's foreground does not show.
  const looks = (row, column) => {
    const { ch, fg, bg } = s.cell(row, column);
    return JSON.stringify(ch === ' ' ? { ch, bg } : { ch, fg, bg });
  };
  const under = looks(12, 40), outside = looks(2, 5);
  s.move(12, 40);
  await s.waitUntil(() => looks(12, 40) !== under, 'the pointer over the picture');
  s.move(2, 5);
  await s.waitUntil(() => looks(2, 5) !== outside, 'the pointer beside the picture');
  await s.settle();
  assert.equal(looks(12, 40), under, 'the picture is not whole again after the pointer');
  await toMenu(s);
  s.alt('x');
  await expectEndedCleanly(s);
});

test('256 colours, the mouse through xterm.js, Alt+X in capitals', async () => {
  const s = new Session({ dir: freshDemo(), env: { TERM: 'xterm-256color' } });
  await s.waitFor('Press ENTER to Continue');
  await s.settle();
  assert.deepEqual(s.cell(1, 40).fg, indexed(BLUE));
  // A click on the logo's button, then on Exit's face.
  const button = s.screen().split('\n').findIndex((line) => line.includes('Press ENTER')) + 1;
  s.click(button, 40);
  await s.waitFor(MENU_HINT);
  await s.settle();
  const exitRow = s.screen().split('\n').findIndex((line) => line.includes('Exit')) + 1;
  const exitColumn = s.text(exitRow).indexOf('Exit') + 1;
  assert.deepEqual(s.cell(exitRow, exitColumn + 1), { ch: 'x', fg: indexed(WHITE), bg: indexed(BLUE) });
  s.click(exitRow, exitColumn);
  await expectEndedCleanly(s);

  const t = new Session({ dir: freshDemo(), env: { TERM: 'xterm-256color' } });
  await toMenu(t);
  t.key('Tab');
  t.alt('X');
  await expectEndedCleanly(t);
});

test('viewer: scrolling, 25/50 lines, the printer choice and printing to a file', async () => {
  const dir = freshDemo();
  const printed = scratchFile('printed.txt');
  const firstLine = readFileSync(join(dir, 'readme.txt'), 'latin1').split('\r\n')[0].trimEnd();
  const s = new Session({ dir, env: { TERM: 'xterm-256color', COLORTERM: 'truecolor', KELVORN_LPT1: printed } });
  await toMenu(s);
  s.alt('h');
  await s.waitFor('Viewing: readme.txt');
  await s.settle();
  assert.ok(s.text(1).includes(firstLine), 'the first line is not on row 1');
  assert.ok(s.text(24).includes('25/50 Mode'), 'no buttons on row 24');
  s.key('PageDown');
  await s.waitUntil(() => !s.text(1).includes(firstLine), 'a scrolled page');
  s.key('PageUp');
  await s.waitUntil(() => s.text(1).includes(firstLine), 'the first page again');

  // 25/50 Mode asks the terminal for 50 rows; xterm.js leaves that to its
  // embedder, so the window is made larger here, as a user would.
  s.alt('m');
  await s.waitFor('Please make this window larger');
  assert.ok(s.written().includes('\x1b[8;50;80t'), 'the terminal was not asked for 50 rows');
  s.resize(80, 50);
  await s.waitUntil(() => s.text(49).includes('25/50 Mode'), 'the buttons on row 49');
  assert.ok(s.text(48).includes('Viewing: readme.txt'), 'the status line is not on row 48');
  assert.ok(s.text(1).includes(firstLine), 'the 50-line page does not start at the top');
  s.alt('m');
  await s.waitUntil(() => s.text(24).includes('25/50 Mode'), 'the buttons back on row 24');
  s.resize(80, 25);
  await s.settle();
  assert.ok(s.text(24).includes('25/50 Mode'));

  // The printer choice; Enter takes LPT1, which prints to the file at once.
  s.alt('p');
  await s.waitFor('Print to:');
  for (const port of ['LPT1', 'LPT2', 'COM1']) assert.ok(s.has(port), `the choice lacks ${port}`);
  s.key('Enter');
  await s.waitFor('Viewing: readme.txt');
  await s.waitUntil(() => existsSync(printed) && readFileSync(printed, 'latin1').includes('\f'), 'the printout');
  const text = readFileSync(printed, 'latin1');
  assert.ok(text.startsWith(firstLine), 'the printout does not start with the file');
  s.alt('x');
  await s.waitFor(MENU_HINT);
  s.alt('x');
  await expectEndedCleanly(s);
});

test('purge through the menu: one job file deleted, the others kept', async () => {
  const dir = freshDemo();
  const s = new Session({ dir, env: { TERM: 'xterm-256color' } });
  await toMenu(s);
  s.alt('p');
  await s.waitFor('Your KELVORN files are listed');
  await s.waitFor('Delete the file (Y/N or Q)?');
  s.type('y\r');
  await s.waitFor('****** DELETED ******');
  for (let i = 1; i < 3 && !s.has(MENU_HINT); i++) {
    await s.settle();
    s.type('\r');
  }
  await s.waitFor(MENU_HINT);
  assert.ok(!existsSync(join(dir, 'JOB1.XYZ')), 'the confirmed job file is still there');
  for (const job of ['JOB2.XYZ', 'JOB3.XYZ']) assert.ok(existsSync(join(dir, job)), `${job} was deleted`);
  s.alt('x');
  await expectEndedCleanly(s);
});
