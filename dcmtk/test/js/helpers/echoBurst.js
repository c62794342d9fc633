'use strict';
// Peers that connect, associate, echo and release in a loop: a burst of short
// associations. Each connection ends with a reset, as thousands of them in TIME_WAIT
// would slow down whatever lists this machine's connections for a minute. Run as a
// program (node echoBurst.js port ms calling called), it prints the number of
// associations that echoed and released, so that the burst has a process of its own
// beside the one that watches the server.
const raw = require('./rawPeer');

const VERIFICATION = '1.2.840.10008.1.1';

// One association after another from each of `peers` peers until ms have passed: the
// number that echoed and released.
async function burst(port, { calling, called }, { peers = 24, ms }) {
  const until = Date.now() + ms;
  let completed = 0;
  const peer = async () => {
    while (Date.now() < until) {
      let connection = null;
      try {
        ({ connection } = await raw.associate(port, { calling, called,
          contexts: [{ id: 1, abstractSyntax: VERIFICATION }] }));
        if (!connection) continue;
        connection.send(raw.pData(1, true, true, raw.echoCommandSet(1)));
        if (await connection.responseStatus() === 0 && await connection.release({ reset: true })) completed++;
      } catch {
        // A connection the server dropped: the peer goes on with the next.
      } finally {
        if (connection) connection.reset();
      }
    }
  };
  await Promise.all(Array.from({ length: peers }, peer));
  return completed;
}

if (require.main === module) {
  const [port, ms, calling, called] = process.argv.slice(2);
  burst(Number(port), { calling, called }, { ms: Number(ms) })
    .then((completed) => process.stdout.write(`${completed}\n`));
}

module.exports = { burst };
