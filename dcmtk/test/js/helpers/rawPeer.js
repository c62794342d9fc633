'use strict';
// A DICOM requestor written at the PDU level, for what well-behaved tools never do:
// odd UIDs, data sets that differ from their request, malformed data sets,
// aborts and dropped connections in the middle of a transfer, idle peers.
// Everything is encoded as Implicit VR Little Endian.
const net = require('node:net');

const IMPLICIT_LE = '1.2.840.10008.1.2';
const APPLICATION_CONTEXT = '1.2.840.10008.3.1.1.1';

function item(type, body) {
  const header = Buffer.alloc(4);
  header.writeUInt8(type, 0);
  header.writeUInt16BE(body.length, 2);
  return Buffer.concat([header, body]);
}

function pdu(type, body) {
  const header = Buffer.alloc(6);
  header.writeUInt8(type, 0);
  header.writeUInt32BE(body.length, 2);
  return Buffer.concat([header, body]);
}

function aeTitle(text) {
  return Buffer.from(text.padEnd(16, ' ').slice(0, 16), 'ascii');
}

// elements: [[group, element, value]] with value a string (padded to even length,
// UIDs with NUL, texts with a blank), a number (US) or a Buffer (as is).
function encodeImplicit(elements) {
  const parts = elements.map(([group, element, value]) => {
    let data;
    if (Buffer.isBuffer(value)) data = value;
    else if (typeof value === 'number') { data = Buffer.alloc(2); data.writeUInt16LE(value, 0); }
    else {
      data = Buffer.from(value, 'latin1');
      if (data.length % 2) data = Buffer.concat([data, Buffer.from([/^[0-9.]*$/.test(value) ? 0 : 0x20])]);
    }
    const header = Buffer.alloc(8);
    header.writeUInt16LE(group, 0);
    header.writeUInt16LE(element, 2);
    header.writeUInt32LE(data.length, 4);
    return Buffer.concat([header, data]);
  });
  return Buffer.concat(parts);
}

function commandSet(elements) {
  const body = encodeImplicit(elements);
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length, 0);
  return Buffer.concat([encodeImplicit([[0, 0, length]]), body]);
}

function pdv(contextId, isCommand, isLast, data) {
  const header = Buffer.alloc(6);
  header.writeUInt32BE(data.length + 2, 0);
  header.writeUInt8(contextId, 4);
  header.writeUInt8((isCommand ? 1 : 0) | (isLast ? 2 : 0), 5);
  return Buffer.concat([header, data]);
}

function pData(contextId, isCommand, isLast, data) {
  return pdu(0x04, pdv(contextId, isCommand, isLast, data));
}

// One P-DATA PDU holding several whole commands without data sets, each in one PDV.
function commandsInOnePdu(contextId, commandSets) {
  return pdu(0x04, Buffer.concat(commandSets.map((c) => pdv(contextId, true, true, c))));
}

// The command set of a C-ECHO request.
function echoCommandSet(messageId) {
  return commandSet([
    [0x0000, 0x0002, '1.2.840.10008.1.1'],
    [0x0000, 0x0100, 0x0030],
    [0x0000, 0x0110, messageId],
    [0x0000, 0x0800, 0x0101],
  ]);
}

// Reads whole PDUs from a socket, in order.
class Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.waiting = null;
    this.closed = false;
    socket.on('data', (d) => { this.buffer = Buffer.concat([this.buffer, d]); this.wake(); });
    socket.on('close', () => { this.closed = true; this.wake(); });
    socket.on('error', () => {});
  }

  wake() { if (this.waiting) { const w = this.waiting; this.waiting = null; w(); } }

  // The next PDU as { type, body }, or null when the peer closed the connection.
  async nextPdu(timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (this.buffer.length >= 6) {
        const length = this.buffer.readUInt32BE(2);
        if (this.buffer.length >= 6 + length) {
          const result = { type: this.buffer[0], body: this.buffer.subarray(6, 6 + length) };
          this.buffer = this.buffer.subarray(6 + length);
          return result;
        }
      }
      if (this.closed) return null;
      if (Date.now() > deadline) throw new Error('no PDU from the peer');
      await new Promise((resolve) => {
        this.waiting = resolve;
        setTimeout(resolve, 200);
      });
    }
  }

  send(buffer) { this.socket.write(buffer); }

  // The status of the next DIMSE response (its command set's (0000,0900)).
  async responseStatus() {
    let command = Buffer.alloc(0);
    for (;;) {
      const p = await this.nextPdu();
      if (!p) throw new Error('connection closed before the response');
      if (p.type !== 0x04) throw new Error(`unexpected PDU type ${p.type}`);
      let offset = 0;
      let last = false;
      while (offset < p.body.length) {
        const length = p.body.readUInt32BE(offset);
        const control = p.body[offset + 5];
        command = Buffer.concat([command, p.body.subarray(offset + 6, offset + 4 + length)]);
        last = (control & 3) === 3;
        offset += 4 + length;
      }
      if (last) break;
    }
    for (let offset = 0; offset + 8 <= command.length;) {
      const element = command.readUInt16LE(offset + 2);
      const length = command.readUInt32LE(offset + 4);
      if (element === 0x0900) return command.readUInt16LE(offset + 8);
      offset += 8 + length;
    }
    throw new Error('response without status');
  }

  abort() { this.send(pdu(0x07, Buffer.alloc(4))); }

  // Whether the association was released; the connection then ends, with a reset when
  // asked (see reset()).
  async release({ reset = false } = {}) {
    this.send(pdu(0x05, Buffer.alloc(4)));
    const p = await this.nextPdu();
    if (reset) this.reset(); else this.socket.destroy();
    return p && p.type === 0x06;
  }

  destroy() { this.socket.destroy(); }

  // Ends the connection with a TCP reset, which leaves no socket in TIME_WAIT behind.
  reset() { if (!this.socket.destroyed) this.socket.resetAndDestroy(); }
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => resolve(new Connection(socket)));
    socket.once('error', reject);
  });
}

// Requests an association. contexts: [{ id, abstractSyntax, transferSyntaxes }].
// Resolves { connection, accepted: Map(id -> transfer syntax) } when acknowledged,
// or { rejected: { result, source, reason } }, or { closed: true }.
async function associate(port, { calling = 'RAWSCU', called = 'SCP',
  applicationContext = APPLICATION_CONTEXT, contexts }) {
  const connection = await connect(port);
  const header = Buffer.alloc(68);
  header.writeUInt16BE(1, 0);
  aeTitle(called).copy(header, 4);
  aeTitle(calling).copy(header, 20);
  const items = [item(0x10, Buffer.from(applicationContext, 'ascii'))];
  for (const c of contexts) {
    const sub = [item(0x30, Buffer.from(c.abstractSyntax, 'ascii')),
      ...(c.transferSyntaxes || [IMPLICIT_LE]).map((ts) => item(0x40, Buffer.from(ts, 'ascii')))];
    items.push(item(0x20, Buffer.concat([Buffer.from([c.id, 0, 0, 0]), ...sub])));
  }
  const maxLength = Buffer.alloc(4);
  maxLength.writeUInt32BE(16384, 0);
  items.push(item(0x50, item(0x51, maxLength)));
  connection.send(pdu(0x01, Buffer.concat([header, ...items])));

  const answer = await connection.nextPdu();
  if (!answer) return { closed: true };
  if (answer.type === 0x03) {
    connection.destroy();
    return { rejected: { result: answer.body[1], source: answer.body[2], reason: answer.body[3] } };
  }
  if (answer.type !== 0x02) throw new Error(`unexpected PDU type ${answer.type}`);
  const accepted = new Map();
  for (let offset = 68; offset + 4 <= answer.body.length;) {
    const type = answer.body[offset];
    const length = answer.body.readUInt16BE(offset + 2);
    if (type === 0x21 && answer.body[offset + 6] === 0) {
      const ts = answer.body.subarray(offset + 12, offset + 4 + length).toString('ascii');
      accepted.set(answer.body[offset + 4], ts.replace(/\0+$/, ''));
    }
    offset += 4 + length;
  }
  return { connection, accepted };
}

// A minimal data set of the given UIDs, leaving out those that are undefined (extra
// adds [group, element, value] entries).
function dataSet({ sopClass, sopInstance, study, series }, extra = []) {
  const elements = [
    [0x0008, 0x0016, sopClass],
    [0x0008, 0x0018, sopInstance],
    [0x0010, 0x0010, 'RAW^PEER'],
    [0x0010, 0x0020, 'RAW1'],
    [0x0020, 0x000d, study],
    [0x0020, 0x000e, series],
  ].filter(([, , value]) => value !== undefined);
  return encodeImplicit([...elements, ...extra]);
}

// The command set of a C-STORE request with a data set.
function storeCommandSet({ sopClass, sopInstance, messageId = 1 }) {
  return commandSet([
    [0x0000, 0x0002, sopClass],
    [0x0000, 0x0100, 0x0001],
    [0x0000, 0x0110, messageId],
    [0x0000, 0x0700, 0],
    [0x0000, 0x0800, 0x0000],
    [0x0000, 0x1000, sopInstance],
  ]);
}

// Sends a C-STORE request; the data set goes in PDVs of at most fragment bytes,
// and only its first `sendBytes` bytes are sent when given (a transfer cut short).
function sendStore(connection, { contextId = 1, sopClass, sopInstance, messageId = 1, data,
  fragment = 4000, sendBytes }) {
  connection.send(pData(contextId, true, true, storeCommandSet({ sopClass, sopInstance, messageId })));
  const limit = sendBytes === undefined ? data.length : sendBytes;
  for (let offset = 0; offset < limit; offset += fragment) {
    const end = Math.min(offset + fragment, limit);
    connection.send(pData(contextId, false, end === data.length, data.subarray(offset, end)));
  }
}

// Sends any other command (e.g. C-FIND-RQ 0x0020) with an empty identifier.
function sendCommand(connection, { contextId = 1, sopClass, commandField, messageId = 1 }) {
  connection.send(pData(contextId, true, true, commandSet([
    [0x0000, 0x0002, sopClass],
    [0x0000, 0x0100, commandField],
    [0x0000, 0x0110, messageId],
    [0x0000, 0x0700, 0],
    [0x0000, 0x0800, 0x0000],
  ])));
  connection.send(pData(contextId, false, true, encodeImplicit([[0x0008, 0x0052, 'STUDY']])));
}

module.exports = { IMPLICIT_LE, connect, associate, dataSet, encodeImplicit, pData, storeCommandSet,
  echoCommandSet, commandsInOnePdu, sendStore, sendCommand };
