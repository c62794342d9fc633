'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test, before, after } = require('node:test');
const { scratchDir, record } = require('./helpers');

let dir;
before(() => { dir = scratchDir(); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Calls each [function, arguments] on one fresh thread and collects what it threw.
function callAll(input, calls) {
  return calls.map(([name, args]) => {
    try {
      input[name](...args.map((arg) => (arg === 'BIGINT' ? 1n : arg)));
      return null;
    } catch (error) {
      return { code: error.code, message: error.message, isError: error instanceof Error };
    }
  });
}

test('arguments of the wrong type throw their status code before anything happens', async () => {
  const cases = [
    ['key', [13, true], 'StringExpected', /number/],
    ['key', ['Enter', 1], 'BooleanExpected', /number/],
    ['key', ['Nonsense', 'yes'], 'BooleanExpected', /string "yes"/],
    ['key', [], 'StringExpected', /undefined/],
    ['key', ['Enter'], 'BooleanExpected', /undefined/],
    ['key', [{}, 'x'], 'StringExpected', /object/],
    ['scroll', ['10', 0], 'NumberExpected', /string "10"/],
    ['scroll', [0, null], 'NumberExpected', /null/],
    ['scroll', ['BIGINT', 0], 'NumberExpected', /bigint/],
    ['typeText', [42], 'StringExpected', /number/],
    ['typeText', [], 'StringExpected', /undefined/],
    ['moveMouse', [1], 'NumberExpected', /undefined/],
    ['moveMouse', [true, 'x'], 'NumberExpected', /boolean/],
    ['mouseButton', ['1', 'true'], 'NumberExpected', /string "1"/],
    ['mouseButton', [1, 'true'], 'BooleanExpected', /string "true"/],
    ['mouseButton', [1, 0], 'BooleanExpected', /number/],
  ];
  const { error, result, created } = await record(dir, callAll, { args: [cases.map(([name, args]) => [name, args])] });
  assert.equal(error, undefined);
  cases.forEach(([name, args, code, described], i) => {
    const label = `${name}(${args.map(String).join(', ')})`;
    assert.equal(result[i]?.code, code, label);
    assert.equal(result[i].isError, true, label);
    assert.match(result[i].message, described, label);
  });
  assert.equal(created, false, 'no instance is created by a wrong argument');
});

test('extra arguments are ignored', async () => {
  const { error, events } = await record(dir, (input) => {
    input.key('Enter', true, 'extra');
    input.key('Enter', false, 1, 2);
    input.moveMouse(1, 2, 3);
    input.typeText('a', 'b');
  });
  assert.equal(error, undefined);
  assert.deepEqual(events.map((event) => event.type), ['keyDown', 'keyUp', 'mouseMoved', 'text']);
  assert.equal(events[3].text, 'a');
});

test('a failure to post throws GenericFailure naming the operation, and the instance stays', async () => {
  const calls = [
    ['key', ['Enter', true], 'failed creating event to press the key'],
    ['key', ['Enter', false], 'failed creating event to release the key'],
    ['typeText', ['a'], 'failed creating event to enter the text'],
    ['moveMouse', [1, 1], 'failed creating event to move the mouse'],
    ['mouseButton', [1, true], 'failed creating event to enter mouse button'],
    ['scroll', [0, 120], 'failed creating event to scroll'],
    ['key', ['Enter', true], 'failed creating event to press the key'],
  ];
  // Every write to /dev/full fails, so every event does.
  const { error, result } = await record(dir, callAll, {
    env: { PELMORA_INPUT_RECORD: '/dev/full' }, args: [calls.map(([name, args]) => [name, args])],
  });
  assert.equal(error, undefined);
  assert.deepEqual(result, calls.map(([, , detail]) => ({
    code: 'GenericFailure', message: `input error: simulating input failed: (${detail})`, isError: true,
  })));
});

test('numbers are converted to 32-bit integers', async () => {
  const { events } = await record(dir, (input) => {
    input.moveMouse(10.9, -3.7);
    input.moveMouse(NaN, Infinity);
    input.moveMouse(2 ** 32 + 5, -(2 ** 31) - 1);
  });
  assert.deepEqual(events.map(({ x, y }) => [x, y]), [[10, -3], [0, 0], [5, 2 ** 31 - 1]]);
});
