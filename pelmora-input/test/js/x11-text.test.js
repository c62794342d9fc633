'use strict';
// Text typed on a private Xvfb, read by a client that takes its time over each key
// press and looks the press up only then, as busy applications do, and that
// answers pings in order with its key events, as GTK, Qt and Chromium windows do.
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, startProbe, serverState, runOnDisplay, startTyping } = require('./xserver');

// Far slower than the presses arrive, and than the time typeText's model allows a
// client that does not answer pings.
const MS_PER_PRESS = 0.7;
const SHIFT_MASK = 1;

let server;
let probe;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display, { msPerPress: MS_PER_PRESS, pings: 'answer' });
});
after(() => {
  probe?.stop();
  server?.stop();
});

const onServer = (scenario, ...args) => runOnDisplay(server.display, addonPath, scenario, ...args);

const nextPresses = (count) => probe.nextPresses(count);

test('a long text with more distinct characters off the layout than spare keys arrives in order', async () => {
  const pangram = 'Съешь же ещё этих мягких французских булок, да выпей чаю. ';
  const ideographs = Array.from({ length: 40 }, (_, i) => String.fromCodePoint(0x4E00 + 37 * i)).join('');
  const text = `${pangram.repeat(3)}${ideographs} Ωμέγα ${pangram}`;
  await onServer((input, typed) => input.typeText(typed), text);
  const typed = (await nextPresses([...text].length)).map((press) => press.text).join('');
  assert.equal(typed, text);
});

test('modifiers held or locked through the instance leave typed text alone and are back after it', async (t) => {
  const tap = (name) => [[name, true], [name, false]];
  const cases = [
    { held: 'Control', keys: [['ControlLeft', true]], text: 'c' },
    { held: 'Alt', keys: [['AltLeft', true]], text: 'x' },
    { held: 'Command', keys: [['MetaLeft', true]], text: 'v' },
    { held: 'Shift', keys: [['ShiftLeft', true]], text: 'aB1!' },
    { held: 'Control, Alt and Shift', keys: [['ControlLeft', true], ['AltLeft', true], ['ShiftRight', true]], text: 'qЖ' },
    { held: 'Caps Lock on', keys: tap('CapsLock'), text: 'aBж', undo: tap('CapsLock') },
    { held: 'Caps Lock down', keys: [['CapsLock', true]], text: 'aBж', undo: [['CapsLock', false], ...tap('CapsLock')] },
  ];
  // A 'z' before and after the text shows the modifiers in effect around it.
  for (const { held, keys, text, undo = [] } of cases) await t.test(held, async () => {
    await onServer((input, before, typed, after) => {
      for (const [name, down] of before) input.key(name, down);
      input.key('KeyZ', true);
      input.key('KeyZ', false);
      input.typeText(typed);
      input.key('KeyZ', true);
      input.key('KeyZ', false);
      for (const [name, down] of after) input.key(name, down);
    }, keys, text, undo);
    const [zBefore, ...rest] = await nextPresses([...text].length + 2);
    const zAfter = rest.pop();
    assert.equal(rest.map((press) => press.text).join(''), text, held);
    for (const press of rest) assert.equal(press.state & ~SHIFT_MASK, 0, `${held}: "${press.text}" state`);
    assert.deepEqual([zAfter.text, zAfter.state], [zBefore.text, zBefore.state], `${held}: restored`);
    assert.equal(serverState(server.display).modifiers, 0, `${held}: nothing left held or locked`);
  });
});

test('a line ending is one Return, "\\r\\n" included, and a control character without a key arrives as U+FFFD', async () => {
  const text = 'a\r\nb\rc\nd\u0007e\u0085f\tg';
  const expected = ['a', 'Return', 'b', 'Return', 'c', 'Return', 'd', '\uFFFD', 'e', '\uFFFD', 'f', 'Tab', 'g'];
  await onServer((input, typed) => input.typeText(typed), text);
  const presses = await nextPresses(expected.length);
  assert.deepEqual(presses.map((press) => press.text || press.keysym), expected);
  await onServer((input) => input.typeText('z'));
  assert.equal((await nextPresses(1))[0].text, 'z', 'no press beyond the expected ones');
});

// The presses up to and including the first one that typed `last`.
async function pressesThrough(last) {
  const presses = [];
  do presses.push(...await nextPresses(1)); while (presses.at(-1).text !== last);
  return presses.map((press) => press.text);
}

// The server repeats a key held past its repeat delay; it must not repeat a key
// that went down through an instance, whose release it may take late.
test('a key held through an instance goes down once: the server repeats none of its keys', async () => {
  await onServer((input) => {
    input.key('KeyX', true);
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1500);
    input.key('KeyX', false);
    input.typeText('z');
  });
  assert.deepEqual(await pressesThrough('z'), ['x', 'z']);
});

test('XTest keys repeat again once no instance is connected, its process killed or not', async () => {
  const repeats = () => serverState(server.display).xtestKeyboardsRepeat;
  assert.equal(repeats(), true, 'after instances that ended normally');
  const child = startTyping(server.display, addonPath, 'a');
  try {
    assert.deepEqual(await pressesThrough('a'), ['a']);
    assert.equal(repeats(), false, 'while an instance is connected');
  } finally {
    child.kill('SIGKILL');
    await once(child, 'exit');
  }
  // The server resets the control when it has closed the connection.
  for (const deadline = Date.now() + 30000; !repeats();) {
    assert.ok(Date.now() < deadline, 'repeating again after the process was killed');
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
});

test('a server stalled between presses and their releases types each character once', async () => {
  const count = 8000;
  let typed = false;
  const typing = onServer((input, line) => input.typeText(line), `${'x'.repeat(count)}z`)
    .finally(() => { typed = true; });
  // Stalls longer than the repeat delay, with moments of work between them.
  while (!typed) {
    await server.stall(800);
    await new Promise((resolve) => { setTimeout(resolve, 5); });
  }
  await typing;
  const presses = await pressesThrough('z');
  assert.deepEqual([presses.length - 1, presses.filter((text) => text !== 'x').length], [count, 1],
    'x presses before the z, and presses other than x');
});
