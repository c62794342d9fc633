'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const { scratchDir, record } = require('./helpers');

let dir;
before(() => { dir = scratchDir(); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Scroll events as [axis, line steps], with positive steps down or right.
const steps = (events) => events.map((event) => (event.wheelCount === 1
  ? ['vertical', -event.wheel1] : ['horizontal', -event.wheel2]));

test('wheel deltas become whole line steps, vertical first, fractions kept per direction', async () => {
  const cases = [
    [[[60, 0]], []],
    [[[60, 0], [60, 0]], [['horizontal', 1]]],
    [[[0, 300], [0, -300]], [['vertical', 2], ['vertical', -2]]],
    [[[0, -60], [0, -60]], [['vertical', -1]]],
    [[[240, 360]], [['vertical', 3], ['horizontal', 2]]],
    [[[-60, 0], [60, 0], [60, 0]], []],
    [[[119.9, 0], [1, 0]], [['horizontal', 1]]],
    // Fractions of a number go before dividing: 60 + 59 stays below one step.
    [[[60.5, 0], [59.6, 0]], []],
    [[[60.5, 0], [59.6, 0], [1, 0]], [['horizontal', 1]]],
    [[[2 ** 32 + 120, -(2 ** 32) - 240]], [['vertical', -2], ['horizontal', 1]]],
  ];
  for (const [calls, expected] of cases) {
    const { error, events } = await record(dir, (input, list) => {
      for (const [dx, dy] of list) input.scroll(dx, dy);
    }, { args: [calls] });
    assert.equal(error, undefined);
    assert.deepEqual(steps(events), expected, JSON.stringify(calls));
  }
});

test('scrolling below one line step creates no instance', async () => {
  const { created } = await record(dir, (input) => {
    input.scroll(0, 0);
    input.scroll(119, -119);
    input.scroll(-119, 119);
  });
  assert.equal(created, false);
});

test('a wrong argument leaves the remainders unchanged', async () => {
  const { result, events } = await record(dir, (input) => {
    const codes = [];
    input.scroll(60, 60);
    for (const args of [['10', 0], [60, 'x'], [60]]) {
      try { input.scroll(...args); } catch (error) { codes.push(error.code); }
    }
    input.scroll(60, 60);
    return codes;
  });
  assert.deepEqual(result, ['NumberExpected', 'NumberExpected', 'NumberExpected']);
  assert.deepEqual(steps(events), [['vertical', 1], ['horizontal', 1]]);
});

test('a call whose instance cannot be created keeps only its fractions', async () => {
  const access = path.join(dir, 'access');
  fs.writeFileSync(access, 'denied');
  const { result, events } = await record(dir, (input, accessFile) => {
    let code;
    try { input.scroll(0, 180); } catch (error) { code = error.code; }
    require('node:fs').writeFileSync(accessFile, 'granted');
    input.scroll(0, 60);
    return code;
  }, { args: [access], env: { PELMORA_INPUT_ACCESS_FILE: access } });
  assert.equal(result, 'GenericFailure');
  // 180 is 1.5 steps: the step is lost, the half is carried.
  assert.deepEqual(steps(events), [['vertical', 1]]);
});
