#pragma once

// The store-only server: serves one association at a time, answers C-ECHO and
// files (or hands over as base64) every instance it receives, announcing each one
// through a sink. Its diagnostics go to standard error, one line each.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <functional>
#include <string>

#include "ServerStop.h"

class RetrieveScp {
public:
    // Receives one pending envelope text per instance stored or handed over.
    using Announce = std::function<void(const std::string& text)>;

    // Associations end when stop says so.
    RetrieveScp(const OFString& outputFolder, const OFString& aeTitle, bool writeFile,
                ServerStop& stop);

    // Serves one whole association, if one arrives before the server stops; a bad
    // result only when dropping or destroying it failed.
    OFCondition waitForAssociation(T_ASC_Network* network, const Announce& announce);

private:
    OFCondition acceptAssociation(T_ASC_Network* network, bool secureTransport,
                                  const OFString& outputFolder, const OFString& aeTitle,
                                  const Announce& announce);
    OFCondition processCommands(T_ASC_Association* assoc, const OFString& outputFolder,
                                const Announce& announce);
    OFCondition storeSCP(T_ASC_Association* assoc, T_DIMSE_Message* msg,
                         T_ASC_PresentationContextID presID, const OFString& outputFolder,
                         const Announce& announce);
    OFCondition echoSCP(T_ASC_Association* assoc, T_DIMSE_Message* msg,
                        T_ASC_PresentationContextID presID);

    OFString _outputFolder;
    OFString _aeTitle;
    bool _writeFile;
    ServerStop& _stop;
};
