'use strict';
// Text typed into a real GTK 3 text view on a private Xvfb. On one long line the
// view takes about 0.7 ms over each key press, beyond what typeText's time model
// allows a client; it answers _NET_WM_PING in order with its key events, and so
// says itself when it has handled the presses before a spare may change. The
// same texts are typed on an idle machine and beside a busy loop per processor.
const assert = require('node:assert/strict');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, runOnDisplay } = require('./xserver');

const SENTENCE = 'Съешь же ещё этих мягких французских булок да выпей чаю';
const LONG_LINE = 'x'.repeat(3500);
const ANSWER_MS = 120000;

let server;
let view;
before(async () => {
  server = await startXvfb();
  view = await startTextView(server.display);
});
after(() => {
  view?.stop();
  server?.stop();
});

// The view reports its text each time a line ending is typed, and empties itself.
async function startTextView(display) {
  const child = spawn('/usr/bin/python3', [path.join(__dirname, '..', 'clients', 'gtk_text_view.py')], {
    env: { ...process.env, DISPLAY: display, GTK_IM_MODULE: 'gtk-im-context-simple', NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  process.on('exit', () => child.kill());
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const nextLine = async () => {
    const { value, done } = await lines.next();
    assert.ok(!done, 'the text view ended');
    return value;
  };
  assert.equal(await nextLine(), 'ready');
  return { nextText: async () => JSON.parse(await nextLine()), stop: () => child.kill() };
}

// One loop per processor, running until stopped.
function busyLoops() {
  const loops = Array.from({ length: os.availableParallelism() },
    () => spawn(process.execPath, ['-e', 'for (;;);'], { stdio: 'ignore' }));
  return () => Promise.all(loops.map((loop) => { loop.kill('SIGKILL'); return once(loop, 'exit'); }));
}

// Long runs of one character shortened, for readable messages.
const shortened = (text) => text.replace(/(.)\1{19,}/gu, (run, character) => `${character}×${[...run].length}`);

const typeText = (text) => runOnDisplay(server.display, addonPath, (input, typed) => input.typeText(typed), text);

test('a long line and then a sentence off the layout arrive exact, typed by one process or two', async (t) => {
  const cases = [
    ['one text, idle', [LONG_LINE + SENTENCE], false],
    ['two processes, idle', [LONG_LINE, SENTENCE], false],
    ['one text, busy', [LONG_LINE + SENTENCE], true],
    ['two processes, busy', [LONG_LINE, SENTENCE], true],
  ];
  for (const [label, texts, busy] of cases) await t.test(label, async () => {
    const stopLoops = busy ? busyLoops() : () => {};
    try {
      for (const text of texts) await typeText(text);
      // The line ending after everything: the view reports once it handled it.
      await typeText('\n');
      const arrived = await Promise.race([view.nextText(),
        new Promise((_, reject) => { setTimeout(() => reject(new Error('no text from the view')), ANSWER_MS).unref(); })]);
      assert.equal(shortened(arrived), shortened(texts.join('')), label);
    } finally {
      await stopLoops();
    }
  });
});
