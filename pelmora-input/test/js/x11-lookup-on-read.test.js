'use strict';
// Text typed on a private Xvfb for a client that answers no pings and looks each
// key press up as soon as it reads it, before it handles the keymap notices read
// with it, as Tk does. The project's probe does so, reading its connection 2 ms
// after data comes, as a busy client may: presses sent right after spares got
// new symbols would be read with the notices of the change, or, when the probe
// is behind with earlier presses, after it, and looked up in the keymap of
// before. They are sent only once a client within typeText's time model has
// handled the earlier presses and those notices.
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { addonPath, shortened } = require('./helpers');
const { startXvfb, startProbe, runOnDisplay } = require('./xserver');

let server;
let probe;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display, { lookupOnReadAfterMs: 2 });
});
after(() => {
  probe?.stop();
  server?.stop();
});

test('spares given new symbols are pressed only once the client has handled the notices of the change', async (t) => {
  // More distinct characters than spare codes: each run gives every spare a new symbol.
  const ideographs = Array.from({ length: 120 }, (_, i) => String.fromCodePoint(0x4E00 + 37 * i)).join('');
  const sentence = 'Съешь же ещё этих мягких французских булок да выпей чаю';
  const cases = [
    ['ideographs', [ideographs]],
    ['a sentence after a long line', [`${'x'.repeat(2000)}${sentence}`]],
    // Stopped while the line and the first run's notices come: a busy client
    // behind with 2,000 presses, within the time model's 1 ms a press.
    ['ideographs after a long line from another process, the client stopped for 1 s', ['x'.repeat(2000), ideographs], 1000],
  ];
  for (const [label, texts, stallMs] of cases) await t.test(label, async () => {
    const stalled = stallMs && probe.stall(stallMs);
    for (const text of texts) await runOnDisplay(server.display, addonPath, (input, typed) => input.typeText(typed), text);
    await stalled;
    const expected = texts.join('');
    const typed = (await probe.nextPresses([...expected].length)).map((press) => press.text).join('');
    assert.equal(shortened(typed), shortened(expected));
  });
});
