'use strict';
// Peers that hold a server without ever being wrong: connections that never finish
// their association request, and a move destination behind a proxy that never
// answers, freezes mid-transfer or passes data at a limited rate.
const net = require('node:net');

// A connection to port that closes when the server closes it; closedAfter(limitMs)
// resolves with the milliseconds from connecting to that close, or null.
function connection(port, onConnect = () => {}) {
  const socket = net.connect(port, '127.0.0.1');
  const started = Date.now();
  let closedMs = null;
  const closed = new Promise((resolve) => socket.once('close', () => {
    closedMs = Date.now() - started;
    resolve();
  }));
  socket.on('error', () => {});
  socket.once('connect', () => onConnect(socket));
  return {
    socket,
    closedAfter: (limitMs) => Promise.race([closed, new Promise((r) => setTimeout(r, limitMs).unref())])
      .then(() => closedMs),
    destroy: () => socket.destroy(),
  };
}

// Sends nothing.
const idle = (port) => connection(port);

// Announces an A-ASSOCIATE-RQ of 1,000 bytes, then sends one byte of it every 5 s.
function trickling(port) {
  let timer = null;
  const peer = connection(port, (socket) => {
    socket.write(Buffer.from([0x01, 0, 0, 0, 0x03, 0xe8]));
    timer = setInterval(() => socket.write(Buffer.from([0])), 5000);
    socket.once('close', () => clearInterval(timer));
  });
  const destroy = peer.destroy;
  peer.destroy = () => { clearInterval(timer); destroy(); };
  return peer;
}

// A move destination on a free port in front of upstreamPort (none: it accepts and
// never answers). freezeAfter: bytes passed on before it stops reading and answering
// for good; bytesPerSecond: the rate at which it passes on what the server sends.
// forwarded() counts the bytes from the server passed on so far.
function destinationProxy({ upstreamPort, freezeAfter = Infinity, bytesPerSecond = Infinity }) {
  let forwarded = 0;
  const sockets = new Set();
  const server = net.createServer((client) => {
    sockets.add(client);
    client.on('error', () => {});
    if (!upstreamPort) return;
    const upstream = net.connect(upstreamPort, '127.0.0.1');
    sockets.add(upstream);
    upstream.on('error', () => client.destroy());
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
    upstream.on('data', (d) => { if (forwarded < freezeAfter) client.write(d); });
    client.on('data', (d) => {
      if (forwarded >= freezeAfter) { client.pause(); return; }
      forwarded += d.length;
      upstream.write(d);
      if (bytesPerSecond !== Infinity) {
        client.pause();
        setTimeout(() => client.resume(), (d.length / bytesPerSecond) * 1000);
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    forwarded: () => forwarded,
    connections: () => new Promise((r) => server.getConnections((e, n) => r(n))),
    close: () => { for (const s of sockets) s.destroy(); server.close(); },
  })));
}

module.exports = { idle, trickling, destinationProxy };
