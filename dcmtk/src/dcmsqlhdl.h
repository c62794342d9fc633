#pragma once

// The Query/Retrieve server's view of the archive: its peer configuration, and the
// toolkit's database-handle interface implemented over the SQLite index
// (one handle, with its own connection to "image.db", per association).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmqrdb/dcmqrcnf.h>
#include <dcmtk/dcmqrdb/dcmqrdba.h>
#include <dcmtk/ofstd/offname.h>

#include "dcmsqldef.h"

#include <list>
#include <memory>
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

// Makes one handle per association over the configuration's storage area.
class DcmQueryRetrieveSQLiteDatabaseHandleFactory : public DcmQueryRetrieveDatabaseHandleFactory {
public:
    explicit DcmQueryRetrieveSQLiteDatabaseHandleFactory(const DcmQueryRetriveConfigExt* config);

    // Null with a bad result when "image.db" cannot be opened.
    DcmQueryRetrieveDatabaseHandle* createDBHandle(const char* callingAETitle,
                                                   const char* calledAETitle,
                                                   OFCondition& result) const override;

private:
    const DcmQueryRetriveConfigExt* _config;
};

struct DcmQueryRetrieveSQLiteDatabaseHandlePrivate;

// Answers C-FIND, C-MOVE and C-GET from the index and indexes stored files. Index
// failures never leave it as exceptions: they fail the request in progress.
class DcmQueryRetrieveSQLiteDatabaseHandle : public DcmQueryRetrieveDatabaseHandle {
public:
    // Opens (or creates) the index; raises sqlite3pp::database_error when it cannot.
    explicit DcmQueryRetrieveSQLiteDatabaseHandle(const OFFilename& storageArea);
    ~DcmQueryRetrieveSQLiteDatabaseHandle() override;

    // Leaves the buffer untouched: the store service names its files itself.
    OFCondition makeNewStoreFileName(const char* SOPClassUID, const char* SOPInstanceUID,
                                     char* newImageFileName, size_t newImageFileNameLen) override;
    OFCondition storeRequest(const char* SOPClassUID, const char* SOPInstanceUID,
                             const char* imageFileName, DcmQueryRetrieveDatabaseStatus* status,
                             OFBool isNew = OFTrue) override;
    OFCondition startFindRequest(const char* SOPClassUID, DcmDataset* findRequestIdentifiers,
                                 DcmQueryRetrieveDatabaseStatus* status) override;
    OFCondition nextFindResponse(DcmDataset** findResponseIdentifiers,
                                 DcmQueryRetrieveDatabaseStatus* status,
                                 const DcmQueryRetrieveCharacterSetOptions& characterSetOptions) override;
    OFCondition cancelFindRequest(DcmQueryRetrieveDatabaseStatus* status) override;
    OFCondition startMoveRequest(const char* SOPClassUID, DcmDataset* moveRequestIdentifiers,
                                 DcmQueryRetrieveDatabaseStatus* status) override;
    OFCondition nextMoveResponse(char* SOPClassUID, size_t SOPClassUIDSize, char* SOPInstanceUID,
                                 size_t SOPInstanceUIDSize, char* imageFileName,
                                 size_t imageFileNameSize,
                                 unsigned short* numberOfRemainingSubOperations,
                                 DcmQueryRetrieveDatabaseStatus* status) override;
    OFCondition cancelMoveRequest(DcmQueryRetrieveDatabaseStatus* status) override;
    OFCondition pruneInvalidRecords() override;
    void setIdentifierChecking(OFBool checkFind, OFBool checkMove) override;

private:
    enum ctype { RETRIEVE = 0, FIND = 2 };
    // Outcome of reading a request identifier.
    enum ParseResult { PARSED = 0, OUT_OF_MEMORY = 1, ILLEGAL_LEVEL = 2, NO_LEVEL = 3 };

    bool isSOPClassSupported(const std::string& sopClassUID, ctype kind);
    ParseResult parseRequestList(DcmDataset* identifiers);
    void DB_MakeResponseList(const std::list<DcmSmallDcmElm>& record);

    std::unique_ptr<DcmQueryRetrieveSQLiteDatabaseHandlePrivate> d;
};
