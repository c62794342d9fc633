'use strict';
// Text typed on a private Xvfb with two layouts, us and ru, while the second
// keyboard group is locked, read by a client that looks presses up with the
// server's group as applications do, taking 1 ms over each and answering pings.
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, startProbe, serverState, runOnDisplay, setLayouts, lockGroup } = require('./xserver');

const SHIFT_MASK = 1;
const GROUP_MASK = 0x6000;

let server;
let probe;
before(async () => {
  server = await startXvfb();
  setLayouts(server.display, 'us,ru');
  lockGroup(server.display, 1);
  probe = await startProbe(server.display, { msPerPress: 1, pings: 'answer' });
});
after(() => {
  probe?.stop();
  server?.stop();
});

test('text arrives as given in the locked second group, under held or locked modifiers', async (t) => {
  const tap = (name) => [[name, true], [name, false]];
  const cases = [
    { held: 'nothing', text: 'hello' },
    { held: 'nothing', text: 'привет' },
    { held: 'nothing', text: 'Hello, Привет! 42' },
    { held: 'Shift', keys: [['ShiftLeft', true]], text: 'aBжЖ' },
    { held: 'Control', keys: [['ControlLeft', true]], text: 'cф' },
    { held: 'Caps Lock on', keys: tap('CapsLock'), text: 'aBжЖ', undo: tap('CapsLock') },
  ];
  for (const { held, keys = [], text, undo = [] } of cases) await t.test(`${text}, ${held} held`, async () => {
    await runOnDisplay(server.display, addonPath, (input, before, typed, after) => {
      for (const [name, down] of before) input.key(name, down);
      input.typeText(typed);
      for (const [name, down] of after) input.key(name, down);
    }, keys, text, undo);
    const presses = await probe.nextPresses([...text].length);
    assert.equal(presses.map((press) => press.text).join(''), text);
    for (const press of presses) assert.equal(press.state & ~(SHIFT_MASK | GROUP_MASK), 0, `"${press.text}" state`);
    const state = serverState(server.display);
    assert.deepEqual([state.keysDown, state.modifiers], [[], 0], 'nothing left held or locked');
  });
});
