'use strict';
// The add-on inside Worker threads, which the host may end at any moment.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { makeFixtures, removeFixtures } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

test('Workers ended while they read records leave the host alive', () => {
  for (const table of ['types.DB', 'texts.DB']) {
    const run = spawnSync(process.execPath, [path.join(__dirname, 'ended-workers.js'), path.join(dir, table), '30'],
      { encoding: 'utf8', timeout: 240000 });
    assert.deepEqual([run.status, run.signal, run.stdout.trim().split('\n').pop()], [0, null, 'alive'], `${table}\n${run.stderr}`);
  }
});
