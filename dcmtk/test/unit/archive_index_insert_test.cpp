// Filing stored instances into the archive index: one row per level, linked by referenceId.

#include "archive_index_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace archive_index_test {
namespace {

// Each test gets a fresh folder and index. Because folder is declared first, it is created before
// the index and removed after it.
class ArchiveIndexInsert : public ::testing::Test {
protected:
    TempFolder folder;
    DcmSQLiteDatabase index{OFFilename(folder.path().c_str())};

    Rows rows(const std::string& sql) { return readRows(folder.database(), sql); }
};

TEST_F(ArchiveIndexInsert, FirstInstanceFillsOneLinkedRowPerLevel)
{
    Values values = instance("P1", "DOE^JOHN", "1.2.3", "1.2.3.4", "1.2.3.4.5");
    // The dataset's own (0011,0011) value is not what lands in PrivateCreator: that column holds
    // the file path passed to store.
    values.insert(values.end(), {{DCM_Rows, "512"},
                                 {DCM_PixelRepresentation, "0"},
                                 {DCM_ImageType, "ORIGINAL\\PRIMARY"},
                                 {DCM_SliceLocation, "-12.5"},
                                 {DcmTagKey(0x0011, 0x0011), "CREATOR"},
                                 {DCM_StudyDate, "20200315"}});
    store(index, values, "/archive/1.2.3/1.2.3.4.5");

    // referenceId 0 marks the top level, and each lower row points to its parent's id. That id is
    // 1 everywhere here because every table starts empty.
    EXPECT_EQ(rows("SELECT id, referenceId, PatientID, PatientName FROM patient"),
              (Rows{{"1", "0", "P1", "DOE^JOHN"}}));
    EXPECT_EQ(rows("SELECT id, referenceId, StudyInstanceUID, StudyDate FROM study"),
              (Rows{{"1", "1", "1.2.3", "20200315"}}));
    EXPECT_EQ(rows("SELECT id, referenceId, SeriesInstanceUID, Modality FROM series"),
              (Rows{{"1", "1", "1.2.3.4", "CT"}}));
    // Numbers become decimal text, except 0; (0011,0011) holds the file's path.
    EXPECT_EQ(rows("SELECT referenceId, SOPInstanceUID, Rows, PixelRepresentation, ImageType, "
                   "SliceLocation, PrivateCreator, PlaceHoler FROM image"),
              (Rows{{"1", "1.2.3.4.5", "512", "<null>", "ORIGINAL\\PRIMARY", "-12.5",
                     "/archive/1.2.3/1.2.3.4.5", "<null>"}}));
}

TEST_F(ArchiveIndexInsert, StoringAnInstanceAgainKeepsItsFirstRow)
{
    store(index, instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1", "CT"), "/first");
    // Even a copy that would need a new patient (no ID, unknown name) adds nothing.
    store(index, instance("", "OTHER^NAME", "1.1", "1.1.1", "1.1.1.1", "MR"), "/second");

    EXPECT_EQ(rows("SELECT PrivateCreator FROM image"), (Rows{{"/first"}}));
    // The series row is not updated from the MR copy.
    EXPECT_EQ(rows("SELECT Modality FROM series"), (Rows{{"CT"}}));
    EXPECT_EQ(count(folder.database(), "patient"), "1");
}

// One two-store scenario: which patient rows exist after storing first and then second, and which
// patient each study ends up under.
struct PatientCase {
    const char* name;
    Values first;
    Values second;
    Rows patients;  // PatientID, PatientName of every patient row; "uuid" stands for a generated ID
    Rows studies;   // StudyInstanceUID and the PatientID of its patient
};

// Lets gtest print a failing case by its name instead of the raw bytes of the struct.
void PrintTo(const PatientCase& c, std::ostream* out)
{
    *out << c.name;
}

// Replaces every generated (random version-4 UUID) PatientID by "uuid".
Rows withGeneratedIds(Rows rows)
{
    // Matches the lower-case version-4 form: the third group starts with 4 and the fourth with 8,
    // 9, a or b, the shape generate_uuid_v4 produces.
    static const std::regex uuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (auto& row : rows) {
        for (auto& value : row) {
            // regex_match needs the whole value to match, so an ID such as P1 or a UID such as 1.1
            // is never replaced.
            if (std::regex_match(value, uuidV4)) value = "uuid";
        }
    }
    return rows;
}

class ArchiveIndexPatients : public ArchiveIndexInsert,
                             public ::testing::WithParamInterface<PatientCase> {};

TEST_P(ArchiveIndexPatients, FilesInstancesUnderTheRightPatient)
{
    const PatientCase& c = GetParam();
    // The stores run in order, so the second one sees the rows the first created.
    store(index, c.first, "/first");
    store(index, c.second, "/second");

    EXPECT_EQ(withGeneratedIds(rows("SELECT PatientID, PatientName FROM patient ORDER BY id")),
              c.patients);
    EXPECT_EQ(withGeneratedIds(rows("SELECT study.StudyInstanceUID, patient.PatientID FROM study "
                                    "JOIN patient ON patient.id = study.referenceId ORDER BY study.id")),
              c.studies);
    // Both images are filed in every case, even when a study stays under its first patient.
    EXPECT_EQ(count(folder.database(), "image"), "2");
}

// Patients are told apart by ID and name together: the same ID with another name gives a second
// row. A study already filed under P1 gets no second row, even though the new instance names P2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveIndexPatients,
    ::testing::Values(
        PatientCase{"NoIdTakesThePatientOfTheSameName",
                    instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"),
                    instance("", "DOE^JOHN", "2.1", "2.1.1", "2.1.1.1"),
                    {{"P1", "DOE^JOHN"}},
                    {{"1.1", "P1"}, {"2.1", "P1"}}},
        PatientCase{"NoIdAndAnUnknownNameGetsAGeneratedId",
                    instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"),
                    instance("", "ROE^JANE", "2.1", "2.1.1", "2.1.1.1"),
                    {{"P1", "DOE^JOHN"}, {"uuid", "ROE^JANE"}},
                    {{"1.1", "P1"}, {"2.1", "uuid"}}},
        PatientCase{"SameIdWithoutNameIsOnePatient",
                    instance("P1", "", "1.1", "1.1.1", "1.1.1.1"),
                    instance("P1", "", "2.1", "2.1.1", "2.1.1.1"),
                    {{"P1", "<null>"}},
                    {{"1.1", "P1"}, {"2.1", "P1"}}},
        PatientCase{"SameIdWithOtherNameIsAnotherPatient",
                    instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"),
                    instance("P1", "DOE^JANE", "2.1", "2.1.1", "2.1.1.1"),
                    {{"P1", "DOE^JOHN"}, {"P1", "DOE^JANE"}},
                    {{"1.1", "P1"}, {"2.1", "P1"}}},
        PatientCase{"StudyFiledUnderAnotherPatientStaysThere",
                    instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"),
                    instance("P2", "ROE^JANE", "1.1", "1.1.2", "1.1.2.1"),
                    {{"P1", "DOE^JOHN"}, {"P2", "ROE^JANE"}},
                    {{"1.1", "P1"}}}),
    [](const ::testing::TestParamInfo<PatientCase>& info) { return std::string(info.param.name); });

TEST_F(ArchiveIndexInsert, TextsAreStoredInUtf8)
{
    // The first name is in the ISO_IR 100 character set and must be converted when stored; the
    // second is already UTF-8 (ISO_IR 192) and must pass through unchanged.
    Values latin1 = instance("P1", "M\xFCller^J\xF6rg", "1.1", "1.1.1", "1.1.1.1");
    latin1.push_back({DCM_SpecificCharacterSet, "ISO_IR 100"});
    store(index, latin1, "/a");
    Values utf8 = instance("P2", "\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E", "2.1", "2.1.1", "2.1.1.1");
    utf8.push_back({DCM_SpecificCharacterSet, "ISO_IR 192"});
    store(index, utf8, "/b");

    EXPECT_EQ(rows("SELECT PatientName FROM patient ORDER BY id"),
              (Rows{{"M\xC3\xBCller^J\xC3\xB6rg"}, {"\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E"}}));
    // The query value is given in UTF-8 to match the stored text, and only the requested
    // PatientName comes back.
    const auto found =
        index.find({{DCM_PatientName, "M\xC3\xBCller^J\xC3\xB6rg"}}, PATIENT_LEVEL, PATIENT_LEVEL, IMAGE_LEVEL);
    EXPECT_EQ(describe(found), std::vector<std::string>{"PatientName=M\xC3\xBCller^J\xC3\xB6rg"});
}

TEST_F(ArchiveIndexInsert, FailedInstanceLeavesNoRowBehind)
{
    // Without any series attribute the series row cannot be written: nothing of the
    // instance may stay, not even its new patient and study.
    const Values noSeries{{DCM_PatientID, "P1"},
                          {DCM_PatientName, "DOE^JOHN"},
                          {DCM_StudyInstanceUID, "1.1"},
                          {DCM_SOPInstanceUID, "1.1.1.1"}};
    DcmDataset dataset = makeDataset(noSeries);
    // Here the failure arrives as database_error itself, not as a bad OFCondition that store would
    // convert.
    EXPECT_THROW(index.insertMetaData(&dataset, "/a"), sqlite3pp::database_error);
    // Each count uses a separate connection, so it sees only committed rows.
    for (const char* table : {"patient", "study", "series", "image"}) {
        EXPECT_EQ(count(folder.database(), table), "0") << table;
    }
    // The connection stays usable for the next instance.
    store(index, instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"), "/a");
    // The instance rejected earlier added nothing, so this is the only image.
    EXPECT_EQ(count(folder.database(), "image"), "1");
}

}  // namespace
}  // namespace archive_index_test
