// The database handle over the archive index: find, move and store requests as
// the toolkit's Query/Retrieve contexts make them.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmqrdb/dcmqrdbs.h>

#include <memory>
#include <set>

#include "archive_index_fixture.h"
#include "dcmsqlhdl.h"

namespace {

using archive_index_test::TempFolder;
using archive_index_test::Values;

// The group number is odd, so this is a private element. It is sent in a request to check that
// keys the index does not hold are left out of answers.
const DcmTagKey privateTag(0x0009, 0x0010);

// Each test gets a fresh temporary folder and a handle over it. The folder is declared before the
// handle, so it exists when the handle is built and is removed only after the handle is destroyed.
class QueryRetrieveHandle : public ::testing::Test {
protected:
    // Writes an instance file into the storage folder and indexes it.
    void store(const std::string& study, const std::string& series, const std::string& sop,
               const std::string& modality = "CT")
    {
        // Builds a CT instance, saves it and then indexes it. An ASSERT failing here only returns
        // from this helper, not from the calling test.
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        const Values values = {{DCM_SOPClassUID, UID_CTImageStorage},
                               {DCM_SOPInstanceUID, sop},
                               {DCM_StudyInstanceUID, study},
                               {DCM_SeriesInstanceUID, series},
                               {DCM_PatientName, "DOE^JOHN"},
                               {DCM_PatientID, "P1"},
                               {DCM_Modality, modality},
                               {DCM_StudyDate, "20200101"}};
        for (const auto& v : values) ASSERT_TRUE(ds->putAndInsertString(v.first, v.second.c_str()).good());
        // Each file is named after its SOP Instance UID. The move tests compare returned paths
        // against that name.
        const std::string path = folder.path() + "/" + sop;
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        DcmQueryRetrieveDatabaseStatus status(STATUS_Success);
        ASSERT_TRUE(handle->storeRequest(UID_CTImageStorage, sop.c_str(), path.c_str(), &status).good());
        EXPECT_EQ(status.status(), STATUS_Success);
    }

    // A null level leaves out Query/Retrieve Level entirely, which is a different case from an
    // empty level string. An empty key value asks for that attribute to be returned.
    static DcmDataset request(const char* level, const Values& keys)
    {
        DcmDataset ds;
        if (level) ds.putAndInsertString(DCM_QueryRetrieveLevel, level);
        for (const auto& k : keys) ds.putAndInsertString(DcmTag(k.first), k.second.c_str());
        return ds;
    }

    // Every response of a find, each as its elements' tags and values.
    std::vector<std::vector<std::pair<std::string, std::string>>> findAll(DcmDataset& identifiers)
    {
        // Starts the find and collects responses until the handle returns a null dataset. Each
        // response is owned and freed here, and the final status must be Success.
        DcmQueryRetrieveDatabaseStatus status(STATUS_Pending);
        EXPECT_TRUE(handle->startFindRequest(UID_FINDStudyRootQueryRetrieveInformationModel,
                                             &identifiers, &status).good());
        std::vector<std::vector<std::pair<std::string, std::string>>> responses;
        for (;;) {
            DcmDataset* response = nullptr;
            EXPECT_TRUE(handle->nextFindResponse(&response, &status, charset).good());
            // A null response marks the end of the results.
            if (response == nullptr) break;
            std::unique_ptr<DcmDataset> owned(response);
            std::vector<std::pair<std::string, std::string>> elements;
            // Elements are read in the dataset's tag order, which the index checks at 212 rely on.
            for (unsigned long i = 0; i < response->card(); ++i) {
                OFString value;
                response->getElement(i)->getOFStringArray(value);
                elements.emplace_back(response->getElement(i)->getTag().toString().c_str(), value.c_str());
            }
            responses.push_back(elements);
        }
        EXPECT_EQ(status.status(), STATUS_Success);
        return responses;
    }

    TempFolder folder;
    std::unique_ptr<DcmQueryRetrieveSQLiteDatabaseHandle> handle{
        new DcmQueryRetrieveSQLiteDatabaseHandle(folder.path().c_str())};
    DcmQueryRetrieveCharacterSetOptions charset;
};

// Each case pairs a rejected SOP class or level with the exact status it must produce. A missing
// level and a bad or empty level yield different statuses.
TEST_F(QueryRetrieveHandle, RefusesUnsupportedClassesAndBadLevels)
{
    struct Case {
        const char* sopClass;
        const char* level;
        Uint16 status;
    };
    const Case cases[] = {
        {UID_CTImageStorage, "STUDY", STATUS_FIND_Refused_SOPClassNotSupported},
        {UID_MOVEStudyRootQueryRetrieveInformationModel, "STUDY", STATUS_FIND_Refused_SOPClassNotSupported},
        {UID_FINDStudyRootQueryRetrieveInformationModel, nullptr, 0xa900},
        {UID_FINDStudyRootQueryRetrieveInformationModel, "FRAME", 0xc000},
        {UID_FINDStudyRootQueryRetrieveInformationModel, "", 0xc000},
    };
    for (const Case& c : cases) {
        DcmDataset ds = request(c.level, {{DCM_StudyInstanceUID, ""}});
        DcmQueryRetrieveDatabaseStatus status(STATUS_Pending);
        EXPECT_TRUE(handle->startFindRequest(c.sopClass, &ds, &status).bad());
        EXPECT_EQ(status.status(), c.status) << (c.level ? c.level : "(none)");
    }
    // A FIND model class given to a move request is refused as unsupported.
    DcmDataset ds = request("STUDY", {});
    DcmQueryRetrieveDatabaseStatus status(STATUS_Pending);
    EXPECT_TRUE(handle->startMoveRequest(UID_FINDStudyRootQueryRetrieveInformationModel, &ds, &status).bad());
    EXPECT_EQ(status.status(), STATUS_MOVE_Refused_SOPClassNotSupported);
}

TEST_F(QueryRetrieveHandle, FindAnswersTheRequestedIndexedKeysPerStudy)
{
    // Three instances in two studies must produce one response per study, not one per instance.
    store("1.2.1", "1.2.1.1", "1.2.1.1.1");
    store("1.2.1", "1.2.1.1", "1.2.1.1.2");
    store("1.2.2", "1.2.2.1", "1.2.2.1.1");

    // "study " reads as STUDY; the private key is not indexed and never answered.
    DcmDataset ds = request("study ", {{DCM_StudyInstanceUID, ""}, {DCM_PatientName, ""}, {privateTag, "X"}});
    const auto responses = findAll(ds);
    ASSERT_EQ(responses.size(), 2u);
    std::set<std::string> studies;
    for (const auto& r : responses) {
        // Each answer holds exactly three elements: the level, PatientName and StudyInstanceUID,
        // in tag order (0008,0052) < (0010,0010) < (0020,000d). The private key is absent.
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0], std::make_pair(std::string("(0008,0052)"), std::string("STUDY")));
        EXPECT_EQ(r[1], std::make_pair(std::string("(0010,0010)"), std::string("DOE^JOHN")));
        EXPECT_EQ(r[2].first, "(0020,000d)");
        studies.insert(r[2].second);
    }
    EXPECT_EQ(studies, (std::set<std::string>{"1.2.1", "1.2.2"}));

    // A UID that matches nothing gives zero responses while the status still ends as Success.
    DcmDataset none = request("STUDY", {{DCM_StudyInstanceUID, "9.9"}});
    EXPECT_TRUE(findAll(none).empty());
}

TEST_F(QueryRetrieveHandle, CancelledFindHasNoFurtherResponse)
{
    store("1.2.1", "1.2.1.1", "1.2.1.1.1");
    store("1.2.2", "1.2.2.1", "1.2.2.1.1");
    DcmDataset ds = request("STUDY", {{DCM_StudyInstanceUID, ""}});
    DcmQueryRetrieveDatabaseStatus status(STATUS_Pending);
    ASSERT_TRUE(handle->startFindRequest(UID_FINDStudyRootQueryRetrieveInformationModel, &ds, &status).good());
    // Once the find is cancelled, the next call returns no dataset and reports Success, even
    // though two studies matched.
    ASSERT_TRUE(handle->cancelFindRequest(&status).good());
    EXPECT_EQ(status.status(), 0xfe00);
    DcmDataset* response = nullptr;
    ASSERT_TRUE(handle->nextFindResponse(&response, &status, charset).good());
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(status.status(), STATUS_Success);
}

TEST_F(QueryRetrieveHandle, MoveQueuesInstancesSeriesBySeries)
{
    // Study 1.2.1 gets six instances across two series. The single instance of study 1.2.2 must
    // not be queued.
    for (const char* series : {"1.2.1.1", "1.2.1.2"})
        for (const char* n : {".1", ".2", ".3"}) store("1.2.1", series, std::string(series) + n);
    store("1.2.2", "1.2.2.1", "1.2.2.1.1");

    DcmDataset ds = request("STUDY", {{DCM_StudyInstanceUID, "1.2.1"}});
    DcmQueryRetrieveDatabaseStatus status(STATUS_Pending);
    ASSERT_TRUE(handle->startMoveRequest(UID_MOVEStudyRootQueryRetrieveInformationModel, &ds, &status).good());
    EXPECT_EQ(status.status(), STATUS_Pending);
    std::set<std::string> sent;
    // The remaining count goes down one per response: 5 after the first of six, 0 after the last.
    // The seventh call reports Success and ends the loop.
    for (unsigned short expected = 5;; --expected) {
        // 65 bytes holds a 64-character UID plus its terminator.
        char sopClass[65], sopInstance[65], path[1025];
        unsigned short remaining = 99;
        ASSERT_TRUE(handle->nextMoveResponse(sopClass, sizeof sopClass, sopInstance, sizeof sopInstance,
                                             path, sizeof path, &remaining, &status).good());
        if (status.status() == STATUS_Success) break;
        EXPECT_EQ(remaining, expected);
        EXPECT_STREQ(sopClass, UID_CTImageStorage);
        EXPECT_EQ(std::string(path), folder.path() + "/" + sopInstance);
        sent.insert(sopInstance);
    }
    // Six distinct instances confirm that none was sent twice or left out.
    EXPECT_EQ(sent.size(), 6u);

    // An image-level retrieval of one instance; a retrieval that matches nothing.
    DcmDataset one = request("IMAGE", {{DCM_StudyInstanceUID, "1.2.1"}, {DCM_SOPInstanceUID, "1.2.1.2.2"}});
    // startMoveRequest also accepts the GET model. At IMAGE level the SOP Instance UID narrows the
    // result to one instance, so remaining is 0 at once.
    ASSERT_TRUE(handle->startMoveRequest(UID_GETStudyRootQueryRetrieveInformationModel, &one, &status).good());
    char sopClass[65], sopInstance[65], path[1025];
    unsigned short remaining = 99;
    ASSERT_TRUE(handle->nextMoveResponse(sopClass, 65, sopInstance, 65, path, 1025, &remaining, &status).good());
    EXPECT_STREQ(sopInstance, "1.2.1.2.2");
    EXPECT_EQ(remaining, 0);
    DcmDataset nothing = request("STUDY", {{DCM_StudyInstanceUID, "7.7"}});
    // When nothing matches, the start call itself reports Success and no next call is needed.
    ASSERT_TRUE(handle->startMoveRequest(UID_MOVEStudyRootQueryRetrieveInformationModel, &nothing, &status).good());
    EXPECT_EQ(status.status(), STATUS_Success);
}

TEST_F(QueryRetrieveHandle, MoveResponsesNeverOverrunTheCallersBuffers)
{
    store("1.2.1", "1.2.1.1", "1.2.1.1.1");
    DcmDataset ds = request("STUDY", {{DCM_StudyInstanceUID, "1.2.1"}});
    DcmQueryRetrieveDatabaseStatus status(STATUS_Pending);
    ASSERT_TRUE(handle->startMoveRequest(UID_MOVEStudyRootQueryRetrieveInformationModel, &ds, &status).good());
    // Each 24-byte buffer is filled with '#'. The sizes passed are 8, 16 and 8, so bytes from
    // index 16 on lie past every size given and must stay unchanged.
    char buffers[3][8 + 16];
    for (auto& b : buffers) std::memset(b, '#', sizeof b);
    unsigned short remaining = 0;
    // Room for 8 bytes only: the path does not fit.
    EXPECT_TRUE(handle->nextMoveResponse(buffers[0], 8, buffers[1], 16, buffers[2], 8, &remaining, &status).bad());
    for (auto& b : buffers)
        for (size_t i = 16; i < sizeof b; ++i) EXPECT_EQ(b[i], '#');
}

TEST_F(QueryRetrieveHandle, StoreRequestAndFactoryFailuresAreReported)
{
    // The call succeeds but writes nothing into the name buffer.
    char name[16] = "untouched";
    EXPECT_TRUE(handle->makeNewStoreFileName(UID_CTImageStorage, "1.2", name, sizeof name).good());
    EXPECT_STREQ(name, "untouched");

    DcmQueryRetrieveDatabaseStatus status(STATUS_Success);
    const std::string missing = folder.path() + "/missing";
    // A path with no file behind it is refused with CannotUnderstand.
    EXPECT_TRUE(handle->storeRequest(UID_CTImageStorage, "1.2", missing.c_str(), &status).bad());
    EXPECT_EQ(status.status(), STATUS_STORE_Error_CannotUnderstand);

    DcmQueryRetriveConfigExt config;
    // The factory refuses a storage area that does not exist: it returns no handle and sets result
    // to bad.
    config.storageArea = (folder.path() + "/no/such/folder").c_str();
    DcmQueryRetrieveSQLiteDatabaseHandleFactory factory(&config);
    OFCondition result = EC_Normal;
    EXPECT_EQ(factory.createDBHandle("A", "B", result), nullptr);
    EXPECT_TRUE(result.bad());
}

}  // namespace
