'use strict';
// Recompress of files whose pixel data disagree with their image attributes, for
// memcheck.sh: the check reads code stream headers across fragments and refuses
// before any codec works; every file is kept.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('../js/helpers/addon');
const { disagreeingFiles } = require('../js/helpers/disagreeingPixels');

const { dcmtk, workDir } = loadAddon();

test('each disagreeing file is refused and kept', async () => {
  const dir = path.join(workDir, 'sources');
  fs.mkdirSync(dir);
  for (const { name, xfer, instance } of disagreeingFiles(dir)) {
    const out = fs.mkdtempSync(path.join(workDir, 'out-'));
    const r = await runJob(dcmtk.recompress,
      { sourcePath: instance.file, storagePath: out, writeTransfer: xfer, enableRecompression: true });
    assert.equal(r.final.status, 'failure', name);
    assert.match(r.final.message, /0 written, 1 kept/, name);
  }
});
