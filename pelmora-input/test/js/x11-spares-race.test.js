'use strict';
// Three processes typing disjoint texts off the layout at once share the spare
// key codes, on several layouts, read by a client that takes 1 ms over each key
// press and answers pings: not one character may be dropped, repeated or swapped.
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, startProbe, runOnDisplay, setLayouts, lockGroup } = require('./xserver');

const ROUNDS = 20;
const letters = (first, count) => Array.from({ length: count }, (_, i) => String.fromCodePoint(first + i)).join('');
// Greek, Armenian and Georgian: on none of the layouts, 12 distinct letters each.
const TEXTS = [letters(0x3B1, 12), letters(0x561, 12), letters(0x10D0, 12)].map((text) => text.repeat(3));

let server;
let probe;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display, { msPerPress: 1, pings: 'answer' });
});
after(() => {
  probe?.stop();
  server?.stop();
});

test('three processes typing off the layout at once get every character right', async (t) => {
  const layouts = [['us', 0], ['us,ru', 1], ['de', 0]];
  for (const [layout, group] of layouts) await t.test(`${layout}, group ${group + 1}`, async () => {
    setLayouts(server.display, layout);
    lockGroup(server.display, group);
    let wrong = 0;
    for (let round = 0; round < ROUNDS; ++round) {
      const length = TEXTS.reduce((sum, text) => sum + [...text].length, 0);
      const [, presses] = await Promise.all([
        Promise.all(TEXTS.map((text) => runOnDisplay(server.display, addonPath, (input, typed) => input.typeText(typed), text))),
        probe.nextPresses(length),
      ]);
      const arrived = presses.map((press) => press.text);
      for (const text of TEXTS) {
        if (arrived.filter((character) => text.includes(character)).join('') !== text) ++wrong;
      }
    }
    assert.equal(wrong, 0, `${wrong} of ${ROUNDS * TEXTS.length} texts arrived wrong`);
  });
});
