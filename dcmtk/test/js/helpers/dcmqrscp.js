'use strict';
// Debian's dcmqrscp as a Query/Retrieve peer: a configuration with one archive AE
// over its own folder, started in its default (forking) mode.
const fs = require('node:fs');
const path = require('node:path');
const { startPeer } = require('./peers');

// options: aet (default QRSCP), peers ([aet, host, port] entries of the HostTable,
// for move destinations), args (more command-line options, e.g. --allow-shutdown).
async function startDcmqrscp(dir, options = {}) {
  const { aet = 'QRSCP', peers = [], args = [] } = options;
  const storage = path.join(dir, 'archive');
  fs.mkdirSync(storage, { recursive: true });
  const config = path.join(dir, 'dcmqrscp.cfg');
  const hosts = peers.map(([name, host, port]) => `${name.toLowerCase()} = (${name}, ${host}, ${port})`);
  fs.writeFileSync(config, [
    'NetworkTCPPort = 104', 'MaxPDUSize = 16384', 'MaxAssociations = 16', '',
    'HostTable BEGIN', ...hosts, 'HostTable END', '',
    'VendorTable BEGIN', 'VendorTable END', '',
    'AETable BEGIN', `${aet} ${storage} RW (200, 1024mb) ANY`, 'AETable END', '',
  ].join('\n'));
  const peer = await startPeer('dcmqrscp', (port) => [...args, '-c', config, String(port)], { cwd: dir });
  return { ...peer, aet, storage, config };
}

module.exports = { startDcmqrscp };
