'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test, before, after } = require('node:test');
const { FLAGS, scratchDir, record } = require('./helpers');

let dir;
before(() => { dir = scratchDir(); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const pick = (...keys) => (event) => Object.fromEntries(keys.map((key) => [key, event[key]]));

test('button numbers: 2 is the middle button, 3 the right one, the rest the left one', async () => {
  const numbers = [3, 2, 1, 0, 4, -1, 2.7, 2 ** 32 + 3, NaN];
  const { events } = await record(dir, (input, list) => {
    for (const number of list) { input.mouseButton(number, true); input.mouseButton(number, false); }
  }, { args: [numbers], env: { PELMORA_INPUT_DOUBLE_CLICK_MS: '0' } });
  const expected = ['right', 'other', 'left', 'left', 'left', 'left', 'other', 'right', 'left'];
  assert.deepEqual(events.map((event) => event.type),
    expected.flatMap((button) => [`${button}MouseDown`, `${button}MouseUp`]));
});

test('presses within the double-click interval count up; releases carry their press count', async () => {
  const clicks = (input) => {
    for (let i = 0; i < 3; ++i) { input.mouseButton(1, true); input.mouseButton(1, false); }
    input.mouseButton(3, true);
    input.mouseButton(3, false);
  };
  const cases = [
    // Far longer than the test can take between presses.
    ['600000', [1, 1, 2, 2, 3, 3, 1, 1]],
    ['0', [1, 1, 1, 1, 1, 1, 1, 1]],
  ];
  for (const [interval, counts] of cases) {
    const { events } = await record(dir, clicks, { env: { PELMORA_INPUT_DOUBLE_CLICK_MS: interval } });
    assert.deepEqual(events.map((event) => event.clickCount), counts, `interval ${interval} ms`);
  }
});

test('moves are drags while the left or the right button is held', async () => {
  const { events } = await record(dir, (input) => {
    input.moveMouse(0, 0);
    input.mouseButton(1, true);
    input.moveMouse(10, 20);
    input.mouseButton(3, true);
    input.moveMouse(30, 40);
    input.mouseButton(1, false);
    input.moveMouse(50, 60);
    input.mouseButton(3, false);
    input.mouseButton(2, true);
    input.moveMouse(70, 80);
    input.mouseButton(2, false);
  });
  assert.deepEqual(events.map(pick('type', 'x', 'y')), [
    { type: 'mouseMoved', x: 0, y: 0 },
    { type: 'leftMouseDown', x: 0, y: 0 },
    { type: 'leftMouseDragged', x: 10, y: 20 },
    { type: 'rightMouseDown', x: 10, y: 20 },
    { type: 'leftMouseDragged', x: 30, y: 40 },
    { type: 'leftMouseUp', x: 30, y: 40 },
    { type: 'rightMouseDragged', x: 50, y: 60 },
    { type: 'rightMouseUp', x: 50, y: 60 },
    { type: 'otherMouseDown', x: 50, y: 60 },
    { type: 'mouseMoved', x: 70, y: 80 },
    { type: 'otherMouseUp', x: 70, y: 80 },
  ]);
});

test('a click after MetaLeft is pressed is a Command-click; text carries no flags', async () => {
  const { events } = await record(dir, (input) => {
    input.key('MetaLeft', true);
    input.key('AltRight', true);
    input.moveMouse(5, 5);
    input.mouseButton(1, true);
    input.mouseButton(1, false);
    input.scroll(0, 120);
    input.typeText('A é "ü"\n\t€😀');
    input.key('AltRight', false);
    input.mouseButton(1, true);
    input.mouseButton(1, false);
    input.key('MetaLeft', false);
  });
  const commandOption = FLAGS.command | FLAGS.option;
  assert.deepEqual(events.map(pick('type', 'flags', 'text')), [
    { type: 'keyDown', flags: FLAGS.command, text: undefined },
    { type: 'keyDown', flags: commandOption, text: undefined },
    { type: 'mouseMoved', flags: commandOption, text: undefined },
    { type: 'leftMouseDown', flags: commandOption, text: undefined },
    { type: 'leftMouseUp', flags: commandOption, text: undefined },
    { type: 'scrollWheel', flags: commandOption, text: undefined },
    { type: 'text', flags: 0, text: 'A é "ü"\n\t€😀' },
    { type: 'keyUp', flags: FLAGS.command, text: undefined },
    { type: 'leftMouseDown', flags: FLAGS.command, text: undefined },
    { type: 'leftMouseUp', flags: FLAGS.command, text: undefined },
    { type: 'keyUp', flags: 0, text: undefined },
  ]);
});

test('typeText with an empty text creates the instance but posts nothing', async () => {
  const { error, created, events } = await record(dir, (input) => input.typeText(''));
  assert.equal(error, undefined);
  assert.equal(created, true);
  assert.deepEqual(events, []);
});
