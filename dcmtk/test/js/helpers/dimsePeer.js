'use strict';
// An in-process pure-JavaScript DICOM peer (dcmjs-dimse) for behaviour the
// toolkit's own tools cannot show: failure statuses, aborts, release requests.
const { Server, Scp, responses, constants, log } = require('dcmjs-dimse');
const { freePort } = require('./peers');

const { CEchoResponse, CStoreResponse } = responses;
const { Status, PresentationContextResult, TransferSyntax } = constants;
log.disableAll();
const { Dataset, requests: { CStoreRequest } } = require('dcmjs-dimse');
const { CFindResponse, CGetResponse } = responses;

// onEcho(scp, request, callback) decides how a C-ECHO is answered, and
// onStore(scp, request, callback) how a C-STORE is.
// onFind, onGet and onMove (same arguments) decide how a C-FIND, a C-GET and a
// C-MOVE are answered;
// proposed roles are accepted as proposed, so C-GET sub-operations can be sent back.
// The transfer syntaxes proposed for each context are kept in proposals, one array of
// arrays per association.
async function startDimsePeer({ onFind, onGet, onMove, onEcho, onStore }) {
  const proposals = [];
  class TestScp extends Scp {
    associationRequested(association) {
      proposals.push(association.getPresentationContexts()
        .map((c) => [...association.getPresentationContext(c.id).getTransferSyntaxUids()]));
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

    cStoreRequest(request, callback) {
      onStore(this, request, callback);
    }

    cFindRequest(request, callback) {
      onFind(this, request, callback);
    }

    cGetRequest(request, callback) {
      onGet(this, request, callback);
    }

    cMoveRequest(request, callback) {
      onMove(this, request, callback);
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
  return { port, proposals, stop: () => server.close() };
}

function echoStatus(status) {
  return (scp, request, callback) => {
    const response = CEchoResponse.fromRequest(request);
    response.setStatus(status);
    callback(response);
  };
}

function storeStatus(status) {
  return (scp, request, callback) => {
    const response = CStoreResponse.fromRequest(request);
    response.setStatus(status);
    callback(response);
  };
}

// C-FIND answered with one pending response per data set (naturalized dcmjs
// elements), then a final response of the given status; abort: true aborts the
// association after the pending responses instead.
function findAnswers(datasets, { status = Status.Success, abort = false } = {}) {
  return (scp, request, callback) => {
    const answers = datasets.map((elements) => {
      const response = CFindResponse.fromRequest(request);
      response.setDataset(new Dataset(elements));
      response.setStatus(Status.Pending);
      return response;
    });
    if (abort) {
      callback(answers);
      setTimeout(() => scp.sendAbort(), 100);
      return;
    }
    const final = CFindResponse.fromRequest(request);
    final.setStatus(status);
    callback([...answers, final]);
  };
}

// C-GET that sends each data set as a C-STORE sub-operation on the same association,
// one after the other, then a final response counting the sub-operations by the
// statuses they were answered with (or of the given status); abort: true aborts the
// association instead. The statuses are kept in scp.storeStatuses.
function getSending(datasets, { status, abort = false } = {}) {
  return async (scp, request, callback) => {
    const statuses = [];
    for (const elements of datasets) {
      const store = new CStoreRequest(new Dataset(elements));
      statuses.push(await new Promise((resolve) => {
        store.on('response', (response) => resolve(response.getStatus()));
        scp.sendRequests(store);
      }));
    }
    scp.storeStatuses = statuses;
    if (abort) {
      scp.sendAbort();
      return;
    }
    const failures = statuses.filter((s) => s !== Status.Success).length;
    const final = CGetResponse.fromRequest(request);
    final.setStatus(status !== undefined ? status : failures ? 0xb000 : Status.Success);
    final.setCompleted(statuses.length - failures);
    final.setFailures(failures);
    final.setWarnings(0);
    final.setRemaining(0);
    callback([final]);
  };
}

module.exports = { startDimsePeer, findAnswers, getSending, echoStatus, storeStatus, Status };
