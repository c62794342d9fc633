'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const { addonPath, scratchDir, record, readEvents } = require('./helpers');

let dir;
before(() => { dir = scratchDir(); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Runs a script in its own Node process with the add-on as `input`.
function runNode(script, env) {
  const child = spawnSync(process.execPath,
    ['-e', `const input = require(${JSON.stringify(addonPath)});\n${script}`],
    { env: { ...process.env, ...env }, encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  return child;
}

test('without the accessibility permission creation fails and prompts; once granted the next call succeeds', () => {
  const access = path.join(dir, 'access');
  const events = path.join(dir, 'permission.jsonl');
  fs.writeFileSync(access, 'denied\n');
  const child = runNode(`
    const fs = require('node:fs');
    const attempt = () => { try { input.key('Enter', true); return null; } catch (e) { return { code: e.code, message: e.message }; } };
    const denied = [attempt(), attempt()];
    fs.writeFileSync(${JSON.stringify(access)}, 'granted\\n');
    console.log(JSON.stringify({ denied, granted: attempt() }));`,
  { PELMORA_INPUT_ACCESS_FILE: access, PELMORA_INPUT_RECORD: events });
  const outcome = JSON.parse(child.stdout);
  const refusal = {
    code: 'GenericFailure',
    message: 'InputSimulator init failed: the application does not have the permission to simulate input',
  };
  assert.deepEqual(outcome, { denied: [refusal, refusal], granted: null });
  // The stand-in for the system's prompt, shown at each failed creation.
  const prompts = child.stderr.split('\n').filter((line) => line.includes('accessibility permission'));
  assert.equal(prompts.length, 2, child.stderr);
  assert.match(prompts[0], new RegExp(`"granted" into ${access}`));
  assert.deepEqual(readEvents(events).map((event) => [event.type, event.keyCode]),
    [['keyDown', 36], ['keyUp', 36]]);
});

test('a missing permission file counts as denied', async () => {
  const { error, created } = await record(dir, (input) => input.moveMouse(1, 1),
    { env: { PELMORA_INPUT_ACCESS_FILE: path.join(dir, 'no-such-file') } });
  assert.equal(error.code, 'GenericFailure');
  assert.match(error.message, /does not have the permission/);
  assert.equal(created, false);
});

test('an event source that cannot be opened fails creation, and the next call tries again', async () => {
  const blocked = path.join(dir, 'later', 'events.jsonl');
  const { result } = await record(dir, (input, file) => {
    const outcomes = [];
    for (let attempt = 0; attempt < 2; ++attempt) {
      try { input.typeText('x'); outcomes.push('typed'); } catch (e) { outcomes.push(`${e.code}: ${e.message}`); }
      require('node:fs').mkdirSync(require('node:path').dirname(file), { recursive: true });
    }
    return outcomes;
  }, { args: [blocked], env: { PELMORA_INPUT_RECORD: blocked } });
  assert.deepEqual(result, [
    'GenericFailure: InputSimulator init failed: no connection could be established: (failed creating event source)',
    'typed',
  ]);
  assert.deepEqual(readEvents(blocked).map((event) => event.text), ['x']);
});

test('an invalid double-click interval fails creation with a clear reason', async () => {
  for (const value of [' ', 'fast', '-1', '12ms', '1e3']) {
    const { error, created } = await record(dir, (input) => input.mouseButton(1, true),
      { env: { PELMORA_INPUT_DOUBLE_CLICK_MS: value } });
    assert.equal(error?.code, 'GenericFailure', value);
    assert.equal(error.message,
      `InputSimulator init failed: invalid double-click interval "${value}" in PELMORA_INPUT_DOUBLE_CLICK_MS (milliseconds expected)`);
    assert.equal(created, false);
  }
});
