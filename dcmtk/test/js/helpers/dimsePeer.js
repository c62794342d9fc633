'use strict';
// An in-process pure-JavaScript DICOM peer (dcmjs-dimse) for behaviour the
// toolkit's own tools cannot show: failure statuses, aborts, release requests.
const { Server, Scp, responses, constants, log } = require('dcmjs-dimse');
const { freePort } = require('./peers');

const { CEchoResponse } = responses;
const { Status, PresentationContextResult, TransferSyntax } = constants;
log.disableAll();

// onEcho(scp, request, callback) decides how a C-ECHO is answered.
async function startDimsePeer({ onEcho }) {
  class TestScp extends Scp {
    associationRequested(association) {
      for (const c of association.getPresentationContexts()) {
        const context = association.getPresentationContext(c.id);
        if (context.getTransferSyntaxUids().includes(TransferSyntax.ImplicitVRLittleEndian)) {
          context.setResult(PresentationContextResult.Accept, TransferSyntax.ImplicitVRLittleEndian);
        } else {
          context.setResult(PresentationContextResult.RejectTransferSyntaxesNotSupported);
        }
      }
      this.sendAssociationAccept();
    }

    cEchoRequest(request, callback) {
      onEcho(this, request, callback);
    }

    associationReleaseRequested() {
      this.sendAssociationReleaseResponse();
    }

    abort() {}
  }
  const port = await freePort();
  const server = new Server(TestScp);
  server.on('networkError', () => {});
  server.listen(port);
  return { port, stop: () => server.close() };
}

function echoStatus(status) {
  return (scp, request, callback) => {
    const response = CEchoResponse.fromRequest(request);
    response.setStatus(status);
    callback(response);
  };
}

module.exports = { startDimsePeer, echoStatus, Status };
