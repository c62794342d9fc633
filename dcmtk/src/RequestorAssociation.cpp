/*
 * Opens one requestor association through the toolkit's association layer and keeps its three
 * handles: the network, the parameters and the association. open runs prepare, which builds the
 * network and the parameters with one presentation context, and then request, which turns them
 * into the association and marks it open, reporting before and after the request. The _open flag
 * decides whether the destructor still sends an A-ABORT; release, abort, destroy and peerClosed
 * all clear it. Once an association exists it owns the parameters, so the parameters are freed
 * directly only when no association was made.
 */
#include "RequestorAssociation.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/ofstd/ofstd.h>

namespace {
// Seconds handed to the network as its ACSE timeout.
const int kAcseTimeout = 30;
// Largest PDU, in bytes, this side announces it can receive.
const long kMaxReceivePdu = 16384;
}  // namespace

// The platform network layer is set up for the object's whole life and shut down again last in the
// destructor.
RequestorAssociation::RequestorAssociation() { OFStandard::initializeNetwork(); }

RequestorAssociation::~RequestorAssociation()
{
    // Only a still-open association is aborted; one released, aborted or ended by the peer is just
    // destroyed.
    if (_open) ASC_abortAssociation(_association);
    // Destroying the association also frees the parameters it owns, so they are freed on their own
    // only in the else branch.
    if (_association) ASC_destroyAssociation(&_association);
    else if (_parameters) ASC_destroyAssociationParameters(&_parameters);
    if (_network) ASC_dropNetwork(&_network);
    OFStandard::shutdownNetwork();
}

// Each failing step returns its text at once, leaving whatever it already created for the
// destructor to free.
std::string RequestorAssociation::prepare(const ns::sIdent& source, const ns::sIdent& target,
                                          const char* abstractSyntax)
{
    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, kAcseTimeout, &_network);
    if (cond.bad()) return cond.text();
    cond = ASC_createAssociationParameters(&_parameters, kMaxReceivePdu);
    if (cond.bad()) return cond.text();

    ASC_setAPTitles(_parameters, source.aet.c_str(), target.aet.c_str(), nullptr);
    const std::string peer = target.ip + ":" + std::to_string(target.port);
    ASC_setPresentationAddresses(_parameters, OFStandard::getHostName().c_str(), peer.c_str());

    const char* transferSyntaxes[] = {UID_LittleEndianImplicitTransferSyntax};
    // Context ID 1 offers the abstract syntax with Implicit VR Little Endian only.
    cond = ASC_addPresentationContext(_parameters, 1, abstractSyntax, transferSyntaxes, 1);
    if (cond.bad()) return cond.text();
    return std::string();
}

std::string RequestorAssociation::open(const ns::sIdent& source, const ns::sIdent& target,
                                       const char* abstractSyntax,
                                       const std::function<void(const std::string&)>& report)
{
    std::string failure = prepare(source, target, abstractSyntax);
    if (!failure.empty()) return failure;
    // The first dump shows the proposal; the second, after the request, shows the same parameters
    // holding the peer's answers.
    report("Request Parameters: " + dumpParameters());
    report("Requesting Association");
    failure = request();
    if (!failure.empty()) return failure;
    report("Association Parameters Negotiated: " + dumpParameters());
    return std::string();
}

std::string RequestorAssociation::dumpParameters()
{
    OFString dump;
    ASC_dumpParameters(dump, _parameters, ASC_ASSOC_RQ);
    return dump.c_str();
}

std::string RequestorAssociation::request()
{
    OFCondition cond = ASC_requestAssociation(_network, _parameters, &_association);
    if (cond.good()) {
        _open = true;
        return std::string();
    }
    // A rejection carries the peer's result, source and reason, which are read back from the
    // parameters and printed into the text.
    if (cond == DUL_ASSOCIATIONREJECTED) {
        T_ASC_RejectParameters reject;
        ASC_getRejectParameters(_parameters, &reject);
        OFString text;
        ASC_printRejectParameters(text, &reject);
        return std::string("Association Rejected: ") + text.c_str();
    }
    return std::string("Association Request failed: ") + cond.text();
}

int RequestorAssociation::acceptedContexts() const
{
    return ASC_countAcceptedPresentationContexts(_parameters);
}

OFCondition RequestorAssociation::release()
{
    // Cleared before the call, so the destructor never aborts an association whose release was
    // attempted.
    _open = false;
    return ASC_releaseAssociation(_association);
}

OFCondition RequestorAssociation::abort()
{
    _open = false;
    return ASC_abortAssociation(_association);
}

OFCondition RequestorAssociation::destroy()
{
    _open = false;
    _parameters = nullptr;  // owned and freed by the association
    return ASC_destroyAssociation(&_association);
}

OFCondition RequestorAssociation::dropNetwork() { return ASC_dropNetwork(&_network); }
