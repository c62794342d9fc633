'use strict';
// Recompress of small frames to both JPEG-LS syntaxes, for memcheck.sh: small
// enough to run under valgrind, odd enough that every bitstream needs padding
// somewhere.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('../js/helpers/addon');
const { SopClass, writeInstances, transferSyntaxOf } = require('../js/helpers/fixtures');

const { dcmtk, workDir } = loadAddon();

test('small frames to JPEG-LS lossless and near-lossless', async () => {
  const dir = path.join(workDir, 'small');
  fs.mkdirSync(dir);
  const kinds = [[1, 1], [3, 3], [5, 5], [7, 9]].flatMap(([rows, columns]) => [8, 16].flatMap((bits) =>
    [1, 3].map((samples) => ({ rows, columns, bits, samples, frames: samples === 1 ? 3 : 1 }))));
  const instances = await writeInstances(kinds.map((k, i) => [path.join(dir, `${i}.dcm`),
    { ...k, sopClass: k.samples === 3 ? SopClass.SC : SopClass.CT }]));
  for (const xfer of ['1.2.840.10008.1.2.4.80', '1.2.840.10008.1.2.4.81']) {
    const out = fs.mkdtempSync(path.join(workDir, 'out-'));
    const r = await runJob(dcmtk.recompress,
      { sourcePath: dir, storagePath: out, writeTransfer: xfer, enableRecompression: true });
    assert.equal(r.final.status, 'success', JSON.stringify(r.final));
    assert.equal(r.final.container.written, instances.length);
    for (const i of instances) assert.equal(transferSyntaxOf(path.join(out, i.sopInstanceUid)), xfer);
  }
});
