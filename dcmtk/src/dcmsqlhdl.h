#pragma once

// The Query/Retrieve server's view of the archive: the toolkit's database-handle
// interface implemented over the SQLite index (one handle, with its own connection
// to "image.db", per association).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmqrdb/dcmqrdba.h>
#include <dcmtk/ofstd/offname.h>

#include "StopSignal.h"
#include "dcmsqldef.h"
#include "dcmsqlhdl_config.h"

#include <list>
#include <memory>
#include <string>

// Makes one handle per association over the configuration's storage area; their
// waits for another connection's lock end when stop (if given) is raised.
class DcmQueryRetrieveSQLiteDatabaseHandleFactory : public DcmQueryRetrieveDatabaseHandleFactory {
public:
    explicit DcmQueryRetrieveSQLiteDatabaseHandleFactory(const DcmQueryRetriveConfigExt* config,
                                                         const StopSignal* stop = nullptr);

    // Null with a bad result when "image.db" cannot be opened.
    DcmQueryRetrieveDatabaseHandle* createDBHandle(const char* callingAETitle,
                                                   const char* calledAETitle,
                                                   OFCondition& result) const override;

private:
    const DcmQueryRetriveConfigExt* _config;
    const StopSignal* _stop;
};

struct DcmQueryRetrieveSQLiteDatabaseHandlePrivate;

// Answers C-FIND, C-MOVE and C-GET from the index and indexes stored files. Index
// failures never leave it as exceptions: they fail the request in progress.
class DcmQueryRetrieveSQLiteDatabaseHandle : public DcmQueryRetrieveDatabaseHandle {
public:
    // Opens (or creates) the index; raises sqlite3pp::database_error when it cannot.
    explicit DcmQueryRetrieveSQLiteDatabaseHandle(const OFFilename& storageArea,
                                                  const StopSignal* stop = nullptr);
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
