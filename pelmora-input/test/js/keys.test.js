'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test, before, after } = require('node:test');
const { FLAGS, scratchDir, record } = require('./helpers');

let dir;
before(() => { dir = scratchDir(); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

test('key names press and release the keys of their macOS virtual key codes', async () => {
  const table = [
    ['Enter', 36], ['NumpadEnter', 36], ['Tab', 48], ['Space', 49], ['Backspace', 51],
    ['Escape', 53], ['Delete', 117], ['Home', 115], ['End', 119], ['PageUp', 116],
    ['PageDown', 121], ['ArrowUp', 126], ['ArrowDown', 125], ['ArrowLeft', 123],
    ['ArrowRight', 124], ['ShiftLeft', 56], ['ShiftRight', 56], ['ControlLeft', 59],
    ['ControlRight', 59], ['AltLeft', 58], ['AltRight', 58], ['MetaLeft', 55],
    ['MetaRight', 55], ['CapsLock', 57],
    ['F1', 122], ['F2', 120], ['F3', 99], ['F4', 118], ['F5', 96], ['F6', 97], ['F7', 98],
    ['F8', 100], ['F9', 101], ['F10', 109], ['F11', 103], ['F12', 111],
    ['F+3', 99], ['F03', 99], ['F00012', 111],
    ['Minus', 27], ['Equal', 24], ['Quote', 39], ['Comma', 43], ['Period', 47], ['Slash', 44],
    ['Backslash', 42], ['Semicolon', 41], ['Backquote', 50], ['BracketLeft', 33],
    ['BracketRight', 30],
    ['KeyA', 0], ['Keya', 0], ['KeyZ', 6], ['Keyq', 12], ['KeyM', 46],
    ['Digit0', 29], ['Digit5', 23], ['Digit9', 25], ['Numpad7', 26], ['Numpad1', 18],
  ];
  const { error, result, events } = await record(dir, (input, names) =>
    names.map((name) => [input.key(name, true), input.key(name, false)]), { args: [table.map(([name]) => name)] });
  assert.equal(error, undefined);
  assert.ok(result.flat().every((value) => value === undefined));
  const expected = table.flatMap(([, keyCode]) => [
    { type: 'keyDown', keyCode }, { type: 'keyUp', keyCode }]);
  assert.deepEqual(events.map(({ type, keyCode }) => ({ type, keyCode })), expected);
});

test('names outside the table do nothing and create no instance', async () => {
  const names = ['keya', 'enter', 'F0', 'F13', 'F', 'F+', 'F-1', 'F 1', 'F1 ', 'F1a', 'Fa',
    'KeyAB', 'Key1', 'Key', 'KeyÄ', 'Digit', 'Digit10', 'DigitA', 'Numpad', 'NumpadA', 'Numpad10',
    'ShiftLeft ', 'NumpadAdd', 'IntlBackslash', ''];
  const { error, result, created } = await record(dir, (input, list) =>
    list.map((name) => input.key(name, true)), { args: [names] });
  assert.equal(error, undefined);
  assert.deepEqual(result, names.map(() => undefined));
  assert.equal(created, false);
});

test('held modifiers go on the key events as flags until released', async () => {
  const { events } = await record(dir, (input) => {
    input.key('ShiftRight', true);
    input.key('KeyA', true);
    input.key('KeyA', false);
    input.key('ShiftLeft', false);
    input.key('KeyA', true);
    input.key('KeyA', false);
  });
  assert.deepEqual(events, [
    { type: 'keyDown', keyCode: 56, flags: FLAGS.shift },
    { type: 'keyDown', keyCode: 0, flags: FLAGS.shift },
    { type: 'keyUp', keyCode: 0, flags: FLAGS.shift },
    { type: 'keyUp', keyCode: 56, flags: 0 },
    { type: 'keyDown', keyCode: 0, flags: 0 },
    { type: 'keyUp', keyCode: 0, flags: 0 },
  ]);
});
