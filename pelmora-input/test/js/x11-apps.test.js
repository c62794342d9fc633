'use strict';
// Text typed into real applications on a private Xvfb: a GTK 3 text view, a Qt 5
// text edit, a Chromium textarea, a Swing text area and a Tk text widget. The
// first three answer _NET_WM_PING in order with their key events, and so say
// themselves when they have handled the presses before a spare may change; on one
// long line a view takes longer over each press than typeText's time model
// allows. Chromium looks text keys up in GDK's keymap, on a connection of its own.
// Swing and Tk answer no pings: Swing looks each key up in the server's keymap
// when it handles it, the slowest client the time model stands on; Tk looks each
// press up as soon as it reads it, before it handles the keymap notices read with
// it. The same texts are typed on an idle machine and beside a busy loop per
// processor, with no window manager and with openbox.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { test } = require('node:test');
const { addonPath, busyLoops, shortened } = require('./helpers');
const { startXvfb, runOnDisplay } = require('./xserver');
const { textClients, startTextClient } = require('./textClients');

const SENTENCE = 'Съешь же ещё этих мягких французских булок да выпей чаю';
const LONG_LINE = 'x'.repeat(3500);
// More distinct characters than spare codes: each run remaps every spare.
const IDEOGRAPHS = Array.from({ length: 120 }, (_, i) => String.fromCodePoint(0x4E00 + 37 * i)).join('');
const ANSWER_MS = 120000;


const cases = [
  ['one text', [LONG_LINE + SENTENCE]],
  ['two processes', [LONG_LINE, SENTENCE]],
  ['ideographs after a long line from another process', ['x'.repeat(2000), IDEOGRAPHS]],
];

async function typeIntoClient(t, name, { windowManager }) {
  const server = await startXvfb();
  const manager = windowManager
    && spawn(windowManager, [], { env: { ...process.env, DISPLAY: server.display }, stdio: 'ignore' });
  let client;
  try {
    client = await startTextClient(name, server.display, { windowManager: Boolean(windowManager) });
    const typeText = (text) => runOnDisplay(server.display, addonPath, (input, typed) => input.typeText(typed), text);
    for (const busy of [false, true]) for (const [label, texts] of cases) {
      await t.test(`${label}, ${busy ? 'busy' : 'idle'}`, async () => {
        const stopLoops = busy ? busyLoops() : () => {};
        try {
          for (const text of texts) await typeText(text);
          // The line ending after everything: the client reports once it handled it.
          await typeText('\n');
          const arrived = await Promise.race([client.nextText(),
            new Promise((_, reject) => { setTimeout(() => reject(new Error('no text from the client')), ANSWER_MS).unref(); })]);
          assert.equal(shortened(arrived), shortened(texts.join('')));
        } finally {
          await stopLoops();
        }
      });
    }
  } finally {
    client?.stop();
    manager?.kill();
    server.stop();
  }
}

for (const name of Object.keys(textClients)) {
  for (const windowManager of [undefined, 'openbox']) {
    test(`${name}${windowManager ? ` under ${windowManager}` : ''}: long lines and texts off the layout arrive exact`,
      (t) => typeIntoClient(t, name, { windowManager }));
  }
}
