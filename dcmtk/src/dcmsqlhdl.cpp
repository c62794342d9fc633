/*
 * Implements the toolkit's Query/Retrieve database handle over DcmSQLiteDatabase, keeping the
 * request state in one private object per handle. storeRequest reads a received file and adds its
 * data set to the index. startFindRequest checks the SOP class, which fixes the information model,
 * parses the identifier into keys and a level, runs one index search and queues the records;
 * nextFindResponse turns one queued record per call into a response data set. startMoveRequest
 * searches series and then the images of each series, queuing records with class, instance and
 * file path that nextMoveResponse hands out one per call.
 */
#include "dcmsqlhdl.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmqrdb/dcmqrdbs.h>
#include <dcmtk/dcmqrdb/dcmqropt.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/ofstd/ofstd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <optional>

#include "dcmsqldb.h"

namespace {

OFLogger networkLogger() { return OFLog::getLogger("dcmtk.dcmnet"); }

// Indexed by DB_LEVEL in parseRequestList and nextFindResponse, so the order must follow that enum
// from PATIENT_LEVEL to IMAGE_LEVEL.
const char* const levelNames[] = {"PATIENT", "STUDY", "SERIES", "IMAGE"};

// Tag of the index attribute that holds an instance's stored file path.
const DcmTagKey filePathTag(0x0011, 0x0011);

// kind is compared with the handle's ctype values: 2 for FIND, 0 for RETRIEVE.
struct SupportedClass {
    const char* uid;
    int kind;  // the handle's ctype
    DB_QUERY_CLASS model;
};
// MOVE and GET classes share kind 0, so startMoveRequest accepts both; the matching row also sets
// the information model used for the level range of every search.
const SupportedClass supportedClasses[] = {
    {UID_FINDPatientRootQueryRetrieveInformationModel, 2, PATIENT_ROOT},
    {UID_FINDStudyRootQueryRetrieveInformationModel, 2, STUDY_ROOT},
    {UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel, 2, PATIENT_STUDY},
    {UID_MOVEPatientRootQueryRetrieveInformationModel, 0, PATIENT_ROOT},
    {UID_GETPatientRootQueryRetrieveInformationModel, 0, PATIENT_ROOT},
    {UID_MOVEStudyRootQueryRetrieveInformationModel, 0, STUDY_ROOT},
    {UID_GETStudyRootQueryRetrieveInformationModel, 0, STUDY_ROOT},
    {UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel, 0, PATIENT_STUDY},
    {UID_RETIRED_GETPatientStudyOnlyQueryRetrieveInformationModel, 0, PATIENT_STUDY},
};

// Top and bottom level that each information model covers.
DB_LEVEL topLevel(DB_QUERY_CLASS model) { return model == STUDY_ROOT ? STUDY_LEVEL : PATIENT_LEVEL; }
// Example: PATIENT_STUDY spans PATIENT_LEVEL to STUDY_LEVEL, STUDY_ROOT spans STUDY_LEVEL to
// IMAGE_LEVEL, PATIENT_ROOT spans PATIENT_LEVEL to IMAGE_LEVEL.
DB_LEVEL bottomLevel(DB_QUERY_CLASS model) { return model == PATIENT_STUDY ? STUDY_LEVEL : IMAGE_LEVEL; }

// Copies value with its NUL into a buffer of size bytes; false when it does not fit.
bool copyBounded(char* buffer, size_t size, const std::string& value)
{
    // The NUL counts: "1.2" needs 4 bytes, so a 3-byte buffer is refused and left unchanged.
    if (buffer == nullptr || value.size() + 1 > size) return false;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

// Logs the exception, sets the given DIMSE status and returns one condition for every index
// failure, so the start and store methods fail the same way.
OFCondition indexFailure(DcmQueryRetrieveDatabaseStatus* status, Uint16 failureStatus,
                         const char* operation, const std::exception& e)
{
    OFLOG_ERROR(networkLogger(), operation << ": archive index failed: " << e.what());
    status->setStatus(failureStatus);
    return QR_EC_IndexDatabaseError;
}

}  // namespace

struct DcmQueryRetrieveSQLiteDatabaseHandlePrivate {
    DcmQueryRetrieveSQLiteDatabaseHandlePrivate(const OFFilename& area, const StopSignal* stop)
        : index(area, stop), storageArea(area)
    {
    }

    DcmSQLiteDatabase index;
    // The query state: the keys of the request in progress, the keys of the response
    // being prepared (none when nothing is left), the level and information model.
    std::list<DcmSmallDcmElm> requestKeys;
    // Empty optional means no response is waiting, which nextFindResponse reports as the end of
    // matching; an empty list is still a response holding only the level.
    std::optional<std::list<DcmSmallDcmElm>> responseKeys;
    // Defaults apply until the first request sets level and model.
    DB_LEVEL queryLevel = STUDY_LEVEL;
    DB_QUERY_CLASS queryModel = STUDY_ROOT;
    OFFilename storageArea;
    // Index records still to be answered, oldest first.
    std::deque<std::list<DcmSmallDcmElm>> results;
};

DcmQueryRetrieveSQLiteDatabaseHandleFactory::DcmQueryRetrieveSQLiteDatabaseHandleFactory(
    const DcmQueryRetriveConfigExt* config, const StopSignal* stop)
    : _config(config), _stop(stop)
{
}

// The handle's constructor throws when the index cannot be opened; the exception is turned into a
// null handle with QR_EC_IndexDatabaseError.
DcmQueryRetrieveDatabaseHandle* DcmQueryRetrieveSQLiteDatabaseHandleFactory::createDBHandle(
    const char* /*callingAETitle*/, const char* calledAETitle, OFCondition& result) const
{
    try {
        return new DcmQueryRetrieveSQLiteDatabaseHandle(_config->getStorageArea(calledAETitle), _stop);
    } catch (const std::exception& e) {
        OFLOG_ERROR(networkLogger(), "cannot open the archive index: " << e.what());
        result = QR_EC_IndexDatabaseError;
        return nullptr;
    }
}

DcmQueryRetrieveSQLiteDatabaseHandle::DcmQueryRetrieveSQLiteDatabaseHandle(
    const OFFilename& storageArea, const StopSignal* stop)
    : d(new DcmQueryRetrieveSQLiteDatabaseHandlePrivate(storageArea, stop))
{
}

DcmQueryRetrieveSQLiteDatabaseHandle::~DcmQueryRetrieveSQLiteDatabaseHandle() = default;

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::makeNewStoreFileName(const char*, const char*,
                                                                        char*, size_t)
{
    return EC_Normal;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::storeRequest(
    const char* /*SOPClassUID*/, const char* /*SOPInstanceUID*/, const char* imageFileName,
    DcmQueryRetrieveDatabaseStatus* status, OFBool /*isNew*/)
{
    DcmFileFormat file;
    // A maximum read length of 4096 keeps larger element values, such as pixel data, from being
    // loaded into memory just to index the file.
    if (file.loadFile(imageFileName, EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad()) {
        OFLOG_ERROR(networkLogger(), "DB: Cannot open file: "
                                         << imageFileName << ": "
                                         << OFStandard::getLastSystemErrorCode().message());
        status->setStatus(STATUS_STORE_Error_CannotUnderstand);
        return QR_EC_IndexDatabaseError;
    }
    try {
        // The index's own condition is returned; only thrown exceptions are mapped to an
        // out-of-resources status.
        return d->index.insertMetaData(file.getDataset(), imageFileName);
    } catch (const std::exception& e) {
        return indexFailure(status, STATUS_STORE_Refused_OutOfResources, "storeRequest", e);
    }
}

// Besides answering, a match sets queryModel as a side effect; on no match the model from the
// previous request stays.
bool DcmQueryRetrieveSQLiteDatabaseHandle::isSOPClassSupported(const std::string& sopClassUID,
                                                               ctype kind)
{
    for (const SupportedClass& c : supportedClasses) {
        if (c.kind == kind && sopClassUID == c.uid) {
            d->queryModel = c.model;
            return true;
        }
    }
    return false;
}

DcmQueryRetrieveSQLiteDatabaseHandle::ParseResult
DcmQueryRetrieveSQLiteDatabaseHandle::parseRequestList(DcmDataset* identifiers)
{
    // Keys of any earlier request are dropped first, so every return below leaves only this
    // request's keys.
    d->requestKeys.clear();
    if (identifiers == nullptr) {
        OFLOG_WARN(networkLogger(), "missing Query/Retrieve Level!");
        return NO_LEVEL;
    }
    // Fetched once per request; each element tag is then checked by a linear search of this list.
    const std::vector<DB_FindAttrExt> indexed = d->index.definedAttributes();
    const auto isIndexed = [&indexed](const DcmTagKey& tag) {
        return std::any_of(indexed.begin(), indexed.end(),
                           [&tag](const DB_FindAttrExt& a) { return a.tag == tag; });
    };
    bool levelFound = false;
    try {
        for (unsigned long i = 0; i < identifiers->card(); ++i) {
            DcmElement* element = identifiers->getElement(i);
            const DcmTagKey tag = element->getTag();
            const bool isLevel = tag == DCM_QueryRetrieveLevel;
            // Tags the index does not hold are skipped, so they never reach the search or the
            // response, which is built only from requestKeys.
            if (!isLevel && !isIndexed(tag)) continue;
            // Numeric VRs (Rows, Columns) read as the decimal text the index stores.
            OFString value;
            // A zero-length element leaves value empty and is still kept as a key.
            if (element->getLength() > 0) element->getOFStringArray(value, OFFalse);
            if (isLevel) {
                // The level text is cut to 49 characters, upper-cased and prefix-matched: "series"
                // becomes "SERIES" and matches index 2, and "STUDYX" matches STUDY because only
                // the first 5 characters are compared.
                std::string level(value.c_str(), std::min<size_t>(value.size(), 49));
                for (char& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                int found = -1;
                // The loop stops at the first name that matches, testing PATIENT first.
                for (int l = PATIENT_LEVEL; l <= IMAGE_LEVEL && found < 0; ++l)
                    if (level.compare(0, std::strlen(levelNames[l]), levelNames[l]) == 0) found = l;
                if (found < 0) {
                    OFLOG_WARN(networkLogger(), "Illegal query level (" << level.c_str() << ")");
                    d->requestKeys.clear();
                    return ILLEGAL_LEVEL;
                }
                d->queryLevel = static_cast<DB_LEVEL>(found);
                levelFound = true;
            } else {
                d->requestKeys.push_back({tag, value.c_str()});
            }
        }
    } catch (const std::bad_alloc&) {
        d->requestKeys.clear();
        return OUT_OF_MEMORY;
    }
    // A request without QueryRetrieveLevel is refused even when it has valid keys.
    if (!levelFound) {
        OFLOG_WARN(networkLogger(), "missing Query/Retrieve Level!");
        d->requestKeys.clear();
        return NO_LEVEL;
    }
    return PARSED;
}

// Walks the request keys in request order and copies the matching record value, formatted by
// valueField; request keys the record lacks are left out. Example: keys PatientName, StudyDate
// against a record with StudyDate only give a response with StudyDate alone.
void DcmQueryRetrieveSQLiteDatabaseHandle::DB_MakeResponseList(
    const std::list<DcmSmallDcmElm>& record)
{
    std::list<DcmSmallDcmElm> response;
    for (const DcmSmallDcmElm& key : d->requestKeys) {
        const auto found = std::find_if(record.begin(), record.end(),
                                        [&key](const DcmSmallDcmElm& e) { return e.tag == key.tag; });
        if (found != record.end()) response.push_back({key.tag, found->valueField()});
    }
    // Set even when empty, so nextFindResponse still sends a response with just the level.
    d->responseKeys = std::move(response);
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::startFindRequest(
    const char* SOPClassUID, DcmDataset* findRequestIdentifiers,
    DcmQueryRetrieveDatabaseStatus* status)
{
    // Cleared before any check, so after a rejected request nextFindResponse reports success with
    // no data set instead of old matches.
    d->responseKeys.reset();
    d->results.clear();
    // A null UID is looked up as an empty string, which matches no row.
    if (!isSOPClassSupported(SOPClassUID ? SOPClassUID : "", FIND)) {
        status->setStatus(STATUS_FIND_Refused_SOPClassNotSupported);
        return EC_IllegalParameter;
    }
    switch (parseRequestList(findRequestIdentifiers)) {
    case OUT_OF_MEMORY: status->setStatus(STATUS_FIND_Refused_OutOfResources); return EC_IllegalParameter;
    case ILLEGAL_LEVEL: status->setStatus(STATUS_FIND_Failed_UnableToProcess); return EC_IllegalParameter;
    case NO_LEVEL: status->setStatus(STATUS_FIND_Error_DataSetDoesNotMatchSOPClass); return EC_IllegalParameter;
    case PARSED: break;
    }
    try {
        for (auto& record : d->index.find(d->requestKeys, d->queryLevel, topLevel(d->queryModel),
                                          bottomLevel(d->queryModel)))
            d->results.push_back(std::move(record));
    } catch (const std::exception& e) {
        // Partial results are discarded so a failed search sends no responses.
        d->results.clear();
        return indexFailure(status, STATUS_FIND_Failed_UnableToProcess, "startFindRequest", e);
    }
    // The first response is prepared here; with no records responseKeys stays empty and the first
    // nextFindResponse ends the search.
    if (!d->results.empty()) {
        DB_MakeResponseList(d->results.front());
        d->results.pop_front();
    }
    return EC_Normal;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::nextFindResponse(
    DcmDataset** findResponseIdentifiers, DcmQueryRetrieveDatabaseStatus* status,
    const DcmQueryRetrieveCharacterSetOptions& /*characterSetOptions*/)
{
    if (!d->responseKeys) {
        OFLOG_INFO(networkLogger(), "nextFindResponse() : STATUS_Success");
        *findResponseIdentifiers = nullptr;
        status->setStatus(STATUS_Success);
        return EC_Normal;
    }
    // The caller receives the data set before its elements are added.
    auto* response = new DcmDataset;
    *findResponseIdentifiers = response;
    for (const DcmSmallDcmElm& key : *d->responseKeys) {
        DcmElement* element = DcmItem::newDicomElement(key.tag);
        if (element == nullptr) {
            status->setStatus(STATUS_FIND_Refused_OutOfResources);
            return QR_EC_IndexDatabaseError;
        }
        // Empty values become zero-length elements; multiple values go in as one
        // backslash-separated string.
        if (!key.value.empty() && element->putString(key.value.c_str()).bad()) {
            delete element;
            OFLOG_WARN(networkLogger(), "nextFindResponse(): cannot put");
            status->setStatus(STATUS_FIND_Failed_UnableToProcess);
            return QR_EC_IndexDatabaseError;
        }
        // OFTrue replaces an element of the same tag already in the response.
        if (response->insert(element, OFTrue).bad()) {
            delete element;
            OFLOG_WARN(networkLogger(), "nextFindResponse(): cannot insert");
            status->setStatus(STATUS_FIND_Failed_UnableToProcess);
            return QR_EC_IndexDatabaseError;
        }
    }
    // The level is added after the keys, using the level parsed from the request.
    DU_putStringDOElement(response, DCM_QueryRetrieveLevel, levelNames[d->queryLevel]);
    // The sent response is consumed and the next queued record, if any, becomes the next response;
    // when none is left the next call returns success.
    d->responseKeys.reset();
    if (!d->results.empty()) {
        DB_MakeResponseList(d->results.front());
        d->results.pop_front();
    }
    return EC_Normal;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::cancelFindRequest(
    DcmQueryRetrieveDatabaseStatus* status)
{
    // Clears every queue, so later nextFindResponse calls report the end of matching.
    d->requestKeys.clear();
    d->responseKeys.reset();
    d->results.clear();
    status->setStatus(STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest);
    return EC_Normal;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::startMoveRequest(
    const char* SOPClassUID, DcmDataset* moveRequestIdentifiers,
    DcmQueryRetrieveDatabaseStatus* status)
{
    d->results.clear();
    if (!isSOPClassSupported(SOPClassUID ? SOPClassUID : "", RETRIEVE)) {
        status->setStatus(STATUS_MOVE_Refused_SOPClassNotSupported);
        return EC_IllegalParameter;
    }
    switch (parseRequestList(moveRequestIdentifiers)) {
    case OUT_OF_MEMORY: status->setStatus(STATUS_MOVE_Refused_OutOfResourcesSubOperations); return EC_IllegalParameter;
    case ILLEGAL_LEVEL: status->setStatus(STATUS_MOVE_Failed_UnableToProcess); return EC_IllegalParameter;
    case NO_LEVEL: status->setStatus(STATUS_MOVE_Error_DataSetDoesNotMatchSOPClass); return EC_IllegalParameter;
    case PARSED: break;
    }

    // The series search uses the request keys plus SeriesInstanceUID, added with an empty value
    // when the request lacks it, so that the series search asks for it.
    std::list<DcmSmallDcmElm> seriesKeys = d->requestKeys;
    const auto hasTag = [](const std::list<DcmSmallDcmElm>& keys, const DcmTagKey& tag) {
        return std::find_if(keys.begin(), keys.end(),
                            [&tag](const DcmSmallDcmElm& e) { return e.tag == tag; });
    };
    if (hasTag(seriesKeys, DCM_SeriesInstanceUID) == seriesKeys.end())
        seriesKeys.push_back({DCM_SeriesInstanceUID, ""});
    // The requested SOPInstanceUID, or an empty value, is added to every image search below.
    const auto requestedInstance = hasTag(d->requestKeys, DCM_SOPInstanceUID);
    const std::string instanceKey =
        requestedInstance == d->requestKeys.end() ? "" : requestedInstance->value;
    try {
        const DB_LEVEL top = topLevel(d->queryModel), bottom = bottomLevel(d->queryModel);
        // Each series record found becomes the key list of its own image search, with instance,
        // file path and class added so each image record carries what nextMoveResponse copies out.
        for (const auto& series : d->index.find(seriesKeys, SERIE_LEVEL, top, bottom)) {
            std::list<DcmSmallDcmElm> imageKeys = series;
            imageKeys.push_back({DCM_SOPInstanceUID, instanceKey});
            imageKeys.push_back({filePathTag, ""});
            imageKeys.push_back({DCM_SOPClassUID, ""});
            // Pending is set before each image search, so a request with at least one series found
            // ends here in Pending.
            status->setStatus(STATUS_Pending);
            for (auto& image : d->index.find(imageKeys, IMAGE_LEVEL, top, bottom))
                d->results.push_back(std::move(image));
        }
    } catch (const std::exception& e) {
        d->results.clear();
        return indexFailure(status, STATUS_MOVE_Failed_UnableToProcess, "startMoveRequest", e);
    }
    // No image found is not an error: status becomes Success and the next nextMoveResponse reports
    // zero remaining.
    if (d->results.empty()) {
        OFLOG_ERROR(networkLogger(), "MoveRequest: no image found.");
        status->setStatus(STATUS_Success);
    }
    return EC_Normal;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::nextMoveResponse(
    char* SOPClassUID, size_t SOPClassUIDSize, char* SOPInstanceUID, size_t SOPInstanceUIDSize,
    char* imageFileName, size_t imageFileNameSize, unsigned short* numberOfRemainingSubOperations,
    DcmQueryRetrieveDatabaseStatus* status)
{
    if (d->results.empty()) {
        OFLOG_INFO(networkLogger(), "no more images to send, finishing");
        *numberOfRemainingSubOperations = 0;
        status->setStatus(STATUS_Success);
        return EC_Normal;
    }
    // The record is taken and removed first, so the count below excludes it: with 3 queued, this
    // call reports 2 remaining.
    const std::list<DcmSmallDcmElm> record = std::move(d->results.front());
    d->results.pop_front();
    *numberOfRemainingSubOperations = static_cast<unsigned short>(d->results.size());

    // Each flag needs a non-empty value that fits its buffer with its NUL.
    bool haveClass = false, haveInstance = false, havePath = false;
    for (const DcmSmallDcmElm& e : record) {
        if (e.tag == DCM_SOPInstanceUID)
            haveInstance = !e.value.empty() && copyBounded(SOPInstanceUID, SOPInstanceUIDSize, e.value);
        else if (e.tag == DCM_SOPClassUID)
            haveClass = !e.value.empty() && copyBounded(SOPClassUID, SOPClassUIDSize, e.value);
        else if (e.tag == filePathTag)
            havePath = !e.value.empty() && copyBounded(imageFileName, imageFileNameSize, e.value);
    }
    if (haveClass && haveInstance && havePath) {
        status->setStatus(STATUS_Pending);
        return EC_Normal;
    }
    // A record lacking any of the three, or with one too long, fails this call; it is already off
    // the queue.
    OFLOG_ERROR(networkLogger(), "failed to extract meta");
    return EC_IllegalParameter;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::cancelMoveRequest(DcmQueryRetrieveDatabaseStatus*)
{
    return EC_IllegalParameter;
}

OFCondition DcmQueryRetrieveSQLiteDatabaseHandle::pruneInvalidRecords() { return EC_IllegalParameter; }

// Both flags are accepted and ignored.
void DcmQueryRetrieveSQLiteDatabaseHandle::setIdentifierChecking(OFBool, OFBool) {}
