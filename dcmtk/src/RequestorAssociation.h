#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

#include <functional>
#include <string>

#include "InputJson.h"

// One association from the request's source to its target with a single
// presentation context (ID 1, Implicit VR Little Endian). Whatever is still open
// when the object goes away is aborted, destroyed and dropped.
class RequestorAssociation {
public:
    RequestorAssociation();
    ~RequestorAssociation();
    RequestorAssociation(const RequestorAssociation&) = delete;
    RequestorAssociation& operator=(const RequestorAssociation&) = delete;

    // Prepares and requests the association, reporting "Request Parameters: ...", "Requesting
    // Association" and, once accepted, "Association Parameters Negotiated: ...".
    // The failure text, or empty.
    std::string open(const ns::sIdent& source, const ns::sIdent& target,
                     const char* abstractSyntax,
                     const std::function<void(const std::string&)>& report);

    T_ASC_Association* association() const { return _association; }
    int acceptedContexts() const;

    // The peer has ended the association: nothing is sent on it any more.
    void peerClosed() { _open = false; }
    OFCondition release();
    OFCondition abort();
    OFCondition destroy();
    OFCondition dropNetwork();

private:
    // Network, parameters and presentation context; the failure text, or empty.
    std::string prepare(const ns::sIdent& source, const ns::sIdent& target,
                        const char* abstractSyntax);
    // The toolkit's dump of the parameters in request form.
    std::string dumpParameters();
    // Requests the association; the failure text ("Association Rejected: ..." or
    // "Association Request failed: ..."), or empty.
    std::string request();

    T_ASC_Network* _network = nullptr;
    T_ASC_Parameters* _parameters = nullptr;
    T_ASC_Association* _association = nullptr;
    bool _open = false;
};
