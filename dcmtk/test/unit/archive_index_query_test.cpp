// Queries of the archive index: matching rules, levels and the computed attributes.

#include "archive_index_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace archive_index_test {
namespace {

using Keys = std::list<DcmSmallDcmElm>;

// Patients P1 (two CT series, one PR), P2 (MR and a series without Modality) and ABC
// (one CT study, and a study without series as an older index may hold).
class ArchiveIndexQueryData {
public:
    // The archive is built through the index itself, so its rows come from the same insertion path
    // as stored files. The one exception is study 3.2, which is written straight into the study
    // table so that it has no series rows.
    ArchiveIndexQueryData() : index(OFFilename(folder.path().c_str()))
    {
        const auto add = [this](const std::string& patientId, const std::string& name,
                                const std::string& study, const std::string& date,
                                const std::string& series, const std::string& modality,
                                const std::string& sop, Values extra = {}) {
            Values values = instance(patientId, name, study, series, sop, modality);
            values.insert(values.end(), {{DCM_StudyDate, date}, {DCM_StudyID, study + "ID"}});
            values.insert(values.end(), extra.begin(), extra.end());
            store(index, values, "/archive/" + study + "/" + sop);
        };
        // The cases expect records in the order they are added here: P1, then P2, then ABC. Study
        // 1.1 gets three series: 1.1.1 with three instances, and 1.1.2 and 1.1.3 with one each.
        // That gives NumberOfStudyRelatedSeries=3 and the instance counts 3, 1 and 1.
        add("P1", "DOE^JOHN", "1.1", "20200315", "1.1.1", "CT", "1.1.1.1");
        add("P1", "DOE^JOHN", "1.1", "20200315", "1.1.1", "CT", "1.1.1.2");
        add("P1", "DOE^JOHN", "1.1", "20200315", "1.1.1", "CT", "1.1.1.3");
        add("P1", "DOE^JOHN", "1.1", "20200315", "1.1.2", "CT", "1.1.2.1");
        add("P1", "DOE^JOHN", "1.1", "20200315", "1.1.3", "PR", "1.1.3.1");
        add("P2", "Doe^Jane", "2.1", "20201231", "2.1.1", "MR", "2.1.1.1");
        add("P2", "Doe^Jane", "2.1", "20201231", "2.1.1", "MR", "2.1.1.2");
        // This series has an empty Modality, which is what puts the leading empty value in study
        // 2.1's ModalitiesInStudy, \MR.
        add("P2", "Doe^Jane", "2.1", "20201231", "2.1.2", "", "2.1.2.1");
        // Rows is set on this instance only, so a Rows key of 512 finds exactly SOP 3.1.1.1.
        add("ABC", "SMITH^ANN", "3.1", "20190101", "3.1.1", "CT", "3.1.1.1", {{DCM_Rows, "512"}});

        // referenceId takes the id of patient ABC's row. This attaches study 3.2, dated 20220101,
        // to ABC with no series or images below it. DateRangeWithoutUpperEnd reaches this study,
        // and here ModalitiesInStudy is empty and NumberOfStudyRelatedSeries is 0.
        sqlite3* db = nullptr;
        sqlite3_open(folder.database().c_str(), &db);
        sqlite3_exec(db,
                     "INSERT INTO study (referenceId, StudyInstanceUID, StudyDate) "
                     "SELECT id, '3.2', '20220101' FROM patient WHERE PatientID = 'ABC'",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // folder is declared before index, so it is constructed first and destroyed last. This matters
    // because index's initialiser reads folder.path(), and the index must be gone before its
    // folder is.
    TempFolder folder;
    DcmSQLiteDatabase index;
};

// name becomes the test name and is what PrivateTo prints. records lists the expected describe()
// strings in result order. Each string joins Tag=value for the keys in the order given, as in
// PatientID=P1|PatientName=DOE^JOHN.
struct QueryCase {
    const char* name;
    DB_LEVEL level;
    Keys keys;
    std::vector<std::string> records;
};

// Lets gtest print a case as its name in failure messages, instead of a byte dump of the struct.
void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

// SetUpTestSuite runs once before the first case and TearDownTestSuite once after the last. All
// cases therefore share one archive through the static pointer.
class ArchiveIndexQuery : public ::testing::TestWithParam<QueryCase> {
protected:
    // One archive for every case: queries never write.
    static void SetUpTestSuite() { data = new ArchiveIndexQueryData(); }
    static void TearDownTestSuite()
    {
        delete data;
        data = nullptr;
    }
    static ArchiveIndexQueryData* data;
};

ArchiveIndexQueryData* ArchiveIndexQuery::data = nullptr;

TEST_P(ArchiveIndexQuery, ReturnsTheMatchingRecordsInWalkOrder)
{
    const QueryCase& c = GetParam();
    // The whole list is compared, so an extra record, a missing one or a change of order each
    // fails the case.
    EXPECT_EQ(describe(data->index.find(c.keys, c.level, PATIENT_LEVEL, IMAGE_LEVEL)), c.records);
}

// (0011,0011) lies in the private creator range of the odd group 0011. That is why the expected
// image record labels the stored file path PrivateCreator.
const DcmTagKey DCM_FilePath(0x0011, 0x0011);

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveIndexQuery,
    ::testing::Values(
        QueryCase{"EqualityIsExact", PATIENT_LEVEL,
                  {{DCM_PatientID, "P1"}, {DCM_PatientName, ""}},
                  {"PatientID=P1|PatientName=DOE^JOHN"}},
        QueryCase{"EqualityIsCaseSensitive", PATIENT_LEVEL, {{DCM_PatientID, "abc"}}, {}},
        QueryCase{"EmptyKeyMatchesEveryRow", PATIENT_LEVEL, {{DCM_PatientID, ""}},
                  {"PatientID=P1", "PatientID=P2", "PatientID=ABC"}},
        QueryCase{"StarIgnoresAsciiCase", PATIENT_LEVEL, {{DCM_PatientName, "doe*"}},
                  {"PatientName=DOE^JOHN", "PatientName=Doe^Jane"}},
        QueryCase{"StarAndQuestionMark", PATIENT_LEVEL, {{DCM_PatientName, "*M?TH*"}},
                  {"PatientName=SMITH^ANN"}},
        QueryCase{"PersonNameWithoutWildcards", PATIENT_LEVEL, {{DCM_PatientName, "doe^jane"}},
                  {"PatientName=Doe^Jane"}},
        QueryCase{"DateRangeWithParentElements", STUDY_LEVEL,
                  {{DCM_StudyDate, "20200101-20201231"}, {DCM_PatientID, ""}},
                  {"StudyDate=20200315|PatientID=P1", "StudyDate=20201231|PatientID=P2"}},
        QueryCase{"DateRangeWithoutLowerEnd", STUDY_LEVEL, {{DCM_StudyDate, "-20201231"}},
                  {"StudyDate=20200315", "StudyDate=20201231", "StudyDate=20190101"}},
        QueryCase{"DateRangeWithoutUpperEnd", STUDY_LEVEL, {{DCM_StudyDate, "20200101-"}},
                  {"StudyDate=20200315", "StudyDate=20201231", "StudyDate=20220101"}},
        QueryCase{"ModalitiesAreDistinctAndSeriesCounted", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, "1.1"}, {DCM_ModalitiesInStudy, ""},
                   {DCM_NumberOfStudyRelatedSeries, ""}},
                  {"StudyInstanceUID=1.1|ModalitiesInStudy=CT\\PR|NumberOfStudyRelatedSeries=3"}},
        QueryCase{"SeriesWithoutModalityGivesAnEmptyValue", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, ""}, {DCM_ModalitiesInStudy, "MR"}},
                  {"StudyInstanceUID=2.1|ModalitiesInStudy=\\MR"}},
        QueryCase{"ModalityKeyIsNotSplit", STUDY_LEVEL, {{DCM_ModalitiesInStudy, "CT\\MR"}}, {}},
        QueryCase{"ModalityKeyMatchesASubstring", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, ""}, {DCM_ModalitiesInStudy, "C"}},
                  {"StudyInstanceUID=1.1|ModalitiesInStudy=CT\\PR",
                   "StudyInstanceUID=3.1|ModalitiesInStudy=CT"}},
        QueryCase{"StudyWithoutSeriesHasNoModality", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, "3.2"}, {DCM_ModalitiesInStudy, ""},
                   {DCM_NumberOfStudyRelatedSeries, ""}},
                  {"StudyInstanceUID=3.2|ModalitiesInStudy=|NumberOfStudyRelatedSeries=0"}},
        QueryCase{"StudyWithoutSeriesFailsAModalityKey", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, "3.2"}, {DCM_ModalitiesInStudy, "CT"}}, {}},
        QueryCase{"SeriesInstancesCounted", SERIE_LEVEL,
                  {{DCM_SeriesInstanceUID, ""}, {DCM_StudyInstanceUID, "1.1"},
                   {DCM_NumberOfSeriesRelatedInstances, ""}},
                  {"SeriesInstanceUID=1.1.1|StudyInstanceUID=1.1|NumberOfSeriesRelatedInstances=3",
                   "SeriesInstanceUID=1.1.2|StudyInstanceUID=1.1|NumberOfSeriesRelatedInstances=1",
                   "SeriesInstanceUID=1.1.3|StudyInstanceUID=1.1|NumberOfSeriesRelatedInstances=1"}},
        QueryCase{"SeriesInstanceCountMatchesAsText", SERIE_LEVEL,
                  {{DCM_SeriesInstanceUID, ""}, {DCM_NumberOfSeriesRelatedInstances, "3"}},
                  {"SeriesInstanceUID=1.1.1|NumberOfSeriesRelatedInstances=3"}},
        QueryCase{"SeriesInstanceCountWithLeadingZero", SERIE_LEVEL,
                  {{DCM_SeriesInstanceUID, ""}, {DCM_NumberOfSeriesRelatedInstances, "03"}}, {}},
        QueryCase{"CharacterSetAtStudyLevel", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, "1.1"}, {DCM_SpecificCharacterSet, ""}},
                  {"StudyInstanceUID=1.1|SpecificCharacterSet=ISO_IR 192"}},
        QueryCase{"CharacterSetReachesSeriesRecords", SERIE_LEVEL,
                  {{DCM_SeriesInstanceUID, "1.1.3"}, {DCM_SpecificCharacterSet, ""}},
                  {"SeriesInstanceUID=1.1.3|SpecificCharacterSet=ISO_IR 192"}},
        QueryCase{"CharacterSetNotAtPatientLevel", PATIENT_LEVEL,
                  {{DCM_PatientID, "P1"}, {DCM_SpecificCharacterSet, ""}}, {"PatientID=P1"}},
        QueryCase{"SameKeyTwiceBindsTheLaterValue", STUDY_LEVEL,
                  {{DCM_StudyID, "X"}, {DCM_StudyID, "1.1ID"}},
                  {"StudyID=1.1ID|StudyID=1.1ID"}},
        QueryCase{"ImageRecordsCarryTheFilePath", IMAGE_LEVEL,
                  {{DCM_SOPInstanceUID, "2.1.1.2"}, {DCM_SOPClassUID, ""}, {DCM_FilePath, ""},
                   {DCM_PatientID, ""}},
                  {"SOPInstanceUID=2.1.1.2|SOPClassUID=1.2.840.10008.5.1.4.1.1.7|"
                   "PrivateCreator=/archive/2.1/2.1.1.2|PatientID=P2"}},
        QueryCase{"NumericAttributeMatchesItsDecimalText", IMAGE_LEVEL,
                  {{DCM_Rows, "512"}, {DCM_SOPInstanceUID, ""}},
                  {"Rows=512|SOPInstanceUID=3.1.1.1"}},
        QueryCase{"KeysBelowTheQueryLevelAreIgnored", STUDY_LEVEL,
                  {{DCM_StudyInstanceUID, ""}, {DCM_Modality, "MR"}},
                  {"StudyInstanceUID=1.1", "StudyInstanceUID=2.1", "StudyInstanceUID=3.1",
                   "StudyInstanceUID=3.2"}},
        QueryCase{"KeysAboveTheQueryLevelRestrictAncestors", SERIE_LEVEL,
                  {{DCM_PatientID, "P2"}, {DCM_SeriesInstanceUID, ""}},
                  {"SeriesInstanceUID=2.1.1|PatientID=P2", "SeriesInstanceUID=2.1.2|PatientID=P2"}},
        QueryCase{"NoKeysNoRecords", STUDY_LEVEL, {}, {}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace archive_index_test
