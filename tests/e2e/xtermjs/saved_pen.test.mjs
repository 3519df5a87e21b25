// The pen had back from the saved cursor (ESC 8) in xterm.js, in 24-bit
// colour and in 256 colours: the viewer on the help file that
// test_saved_pen.sh made (KELVORN_SAVED_PEN_README), driven by the keys it
// lists (KELVORN_SAVED_PEN_KEYS). At each `check` the program must have
// written ESC 8 since the last one, and every cell (character, colours,
// attributes) must be as after Ctrl+L has drawn the screen anew.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, endAll, freshDemo } from './harness.mjs';

afterEach(endAll);

const README = process.env.KELVORN_SAVED_PEN_README, KEYS = (process.env.KELVORN_SAVED_PEN_KEYS || '').split(/\s+/);
const MENU_HINT = 'Hold down alternate key and press highlighted letter.';

// Until the program has written more than `length` bytes.
const grown = (s, length, what) => s.waitUntil(() => s.written().length > length, what);

// In the C locale the scroll bar's blocks are reversed blanks and its arrows
// come from the line-drawing set.
const KINDS = [['truecolor', { COLORTERM: 'truecolor' }], ['256', {}], ['truecolor-C', { COLORTERM: 'truecolor', LANG: 'C' }]];
for (const [name, env] of KINDS) {
  test(`xterm.js ${name}: the pen had back with the saved cursor is the pen drawn anew`,
    { skip: !README && 'run by test_saved_pen.sh, which makes the help file' }, async () => {
      const dir = freshDemo();
      copyFileSync(README, join(dir, 'readme.txt'));
      const s = new Session({ dir, env: { TERM: 'xterm-256color', ...env } });
      await s.waitFor('Press ENTER to Continue');
      s.key('Enter');
      await s.waitFor(MENU_HINT);
      s.alt('h');
      await s.waitFor('Viewing: readme.txt');
      const view = () => s.snapshot();
      await s.settle(150, view);
      let since = s.written().length, checks = 0;
      for (const step of KEYS) {
        const [key, count = '1'] = step.split('*');
        if (key.startsWith('point:')) {
          const [row, column] = key.split(':').slice(1).map(Number);
          const before = s.written().length;
          s.move(row, column);
          await grown(s, before, `the pointer drawn at ${row},${column}`);
        } else if (key === 'check') {
          checks++;
          await s.settle(150, view);
          assert.ok(s.written().indexOf('\x1b8', since) >= 0, `no ESC 8 written in stretch ${checks}`);
          const shown = view(), before = s.written().length;
          s.key('CtrlL');
          await s.waitUntil(() => s.written().indexOf('\x1b[2J', before) >= 0, 'the screen drawn anew after Ctrl+L');
          await s.settle(150, view);
          const anew = view();
          if (shown !== anew) {
            const [a, b] = [shown, anew].map((text) => text.split('\n').map((row) => row.match(/\[[^\]]*\]/g)));
            const differ = [];
            a.forEach((row, r) => row.forEach((cell, c) => {
              if (cell !== b[r][c] && differ.length < 8) differ.push(`row ${r + 1} column ${c + 1}: ${cell}, anew ${b[r][c]}`);
            }));
            assert.fail(`after stretch ${checks} the screen differs from the screen drawn anew:\n${differ.join('\n')}`);
          }
          since = s.written().length;
        } else {
          for (let i = 0; i < Number(count); i++) {
            const before = s.written().length;
            s.key(key);
            await grown(s, before, `a frame after ${key}`);
          }
        }
      }
      const written = s.written().toString('latin1');
      assert.equal(/\x1b\[[0-9;]*[34]8;2;/.test(written), name.startsWith('truecolor'), 'the colours written are of the wrong kind');
      if (name.endsWith('-C')) assert.ok(/\x1b\[[0-9;]*7[;m]/.test(written), 'no reversed pen written');
      s.alt('x');
      await s.waitFor(MENU_HINT);
      s.alt('x');
      const report = await s.ended();
      assert.equal(report.exit, 0, 'exit status');
      console.log(`PASS: xterm.js ${name}: the pen had back with the saved cursor (${written.split('\x1b8').length - 1} times) is the pen drawn anew`);
    });
}
