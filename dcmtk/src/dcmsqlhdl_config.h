#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmqrdb/dcmqrcnf.h>
#include <dcmtk/ofstd/offname.h>

#include <list>
#include <string>

// The Query/Retrieve server's configuration, filled from the request instead of a
// configuration file: the peers ("peers"), the storage area and the permissive flag.
//
// The toolkit's DcmQueryRetrieveConfig has no virtual methods in 3.6.7: the server of
// this add-on calls the methods below on this class directly, while the toolkit's
// C-MOVE context asks the base class for move destinations. publishPeers() therefore
// also loads the peers into the base class's own host table.
class DcmQueryRetriveConfigExt : public DcmQueryRetrieveConfig {
public:
    struct sPeer {
        std::string aeTitle;
        std::string hostName;
        int port;
    };

    DcmQueryRetriveConfigExt() = default;
    DcmQueryRetriveConfigExt(const DcmQueryRetriveConfigExt&) = delete;
    DcmQueryRetriveConfigExt& operator=(const DcmQueryRetriveConfigExt&) = delete;

    // A second peer of the same AE title is kept; the first one added wins in lookups.
    void addPeer(const char* aeTitle, const char* hostName, int port);

    // Hands the peers added so far to the base class, whose lookup the toolkit's C-MOVE
    // uses. Call once, after the last addPeer. Peers whose AE title or host the toolkit's
    // table cannot carry (blanks, quotes, commas, parentheses, ...) are left out of it
    // with a warning; they are still admitted. False when the table could not be loaded.
    bool publishPeers();

    // Host and port of the first peer of exactly this AE title: 1, or 0 with a warning.
    int peerForAETitle(const char* aeTitle, const char** hostName, int* portNumber) const;
    int checkForSameVendor(const char* aeTitle1, const char* aeTitle2) const;
    // The storage area, whatever the AE title.
    const char* getStorageArea(const char* aeTitle) const;
    // 1 in permissive mode, or when the calling AE title is a peer's (exact match).
    int peerInAETitle(const char* calledAETitle, const char* callingAETitle,
                      const char* hostName) const;
    int writableStorageArea(const char* aeTitle) const;

    OFFilename storageArea;
    bool permissive = false;

private:
    std::list<sPeer> _peers;
};
