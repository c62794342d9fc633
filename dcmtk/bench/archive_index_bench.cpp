// Fills an archive index with 100,000 instances (1,000 patients, 10 studies each, 2
// series of 5 instances per study) and prints the insertion rate and query latencies.
//
//   archive_index_bench [patients] [folder]
//
// The index is built in a fresh folder under the given one (default: the temporary
// directory) and removed afterwards. Each instance is one committed transaction, so on
// a disk the insertion rate is bound by how fast the disk syncs; for comparison the
// program also prints the rate of 10,000 instances in memory (/dev/shm).

#include "dcmsqldb.h"

#include "dcmtk/dcmdata/dcdeftag.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Each patient owns studies patient*10 to patient*10+9. instanceDataset recovers the patient as
// study / studiesPerPatient. So the default 1,000 patients give 10,000 studies and 100,000
// instances.
constexpr int studiesPerPatient = 10;
constexpr int seriesPerStudy = 2;
constexpr int instancesPerSeries = 5;
// measure runs every query this many times. With 200 samples the median is sorted element 100 and
// the p95 is sorted element 189.
constexpr int queryRepetitions = 200;

// Adding 1000000 and dropping the leading digit pads the number to six digits: p = 42 gives
// "1000042", then "000042", then "PID000042". The IDs stay distinct only for p below 1,000,000.
std::string patientId(int p) { return "PID" + std::to_string(1000000 + p).substr(1); }
// The same padding gives four digits: p = 42 gives "NAME0042^GIVEN". The first seven characters
// ("NAME004") are shared by patients 40 to 49, and the wildcard query relies on that.
std::string patientName(int p) { return "NAME" + std::to_string(10000 + p).substr(1) + "^GIVEN"; }
std::string studyUid(int s) { return "1.2.826.0.1.3680043.9.7433.1." + std::to_string(s); }

// Study dates spread over about 25 years from 2000-01-01.
std::string studyDate(int s)
{
    // Multiplying by 7919 and taking the remainder of 9000 scatters consecutive studies over day
    // offsets 0 to 8999. Study 0 falls on the first day and study 1 falls 7919 days later.
    const std::time_t day = 946684800 + static_cast<std::time_t>(s * 7919 % 9000) * 86400;
    std::tm utc{};
    // Converting in UTC keeps the dates independent of the local time zone.
    gmtime_r(&day, &utc);
    // Eight digits of YYYYMMDD plus the terminating null.
    char text[9];
    std::strftime(text, sizeof text, "%Y%m%d", &utc);
    return text;
}

DcmDataset instanceDataset(int study, int series, int instance)
{
    const int patient = study / studiesPerPatient;
    const std::string seriesUid = studyUid(study) + "." + std::to_string(series);
    const std::string sopUid = seriesUid + "." + std::to_string(instance);
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    dataset.putAndInsertString(DCM_PatientID, patientId(patient).c_str());
    dataset.putAndInsertString(DCM_PatientName, patientName(patient).c_str());
    dataset.putAndInsertString(DCM_PatientBirthDate, "19700101");
    dataset.putAndInsertString(DCM_PatientSex, patient % 2 ? "F" : "M");
    dataset.putAndInsertString(DCM_StudyInstanceUID, studyUid(study).c_str());
    dataset.putAndInsertString(DCM_StudyDate, studyDate(study).c_str());
    dataset.putAndInsertString(DCM_StudyTime, "101500");
    dataset.putAndInsertString(DCM_StudyID, std::to_string(study).c_str());
    dataset.putAndInsertString(DCM_AccessionNumber, ("ACC" + std::to_string(study)).c_str());
    dataset.putAndInsertString(DCM_StudyDescription, "BENCHMARK STUDY");
    dataset.putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    dataset.putAndInsertString(DCM_SeriesNumber, std::to_string(series + 1).c_str());
    dataset.putAndInsertString(DCM_Modality, series % 2 ? "MR" : "CT");
    dataset.putAndInsertString(DCM_SOPInstanceUID, sopUid.c_str());
    dataset.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    dataset.putAndInsertString(DCM_InstanceNumber, std::to_string(instance + 1).c_str());
    dataset.putAndInsertUint16(DCM_Rows, 512);
    dataset.putAndInsertUint16(DCM_Columns, 512);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    return dataset;
}

// Inserts every instance of the studies [first, last) and returns the seconds spent in the index.
double fill(DcmSQLiteDatabase& index, const std::string& folder, int first, int last)
{
    // Only the time spent in insertMetaData is summed; building the datasets is excluded from the
    // rate.
    double seconds = 0;
    for (int study = first; study < last; ++study) {
        for (int series = 0; series < seriesPerStudy; ++series) {
            for (int instance = 0; instance < instancesPerSeries; ++instance) {
                DcmDataset dataset = instanceDataset(study, series, instance);
                const std::string path = folder + "/" + studyUid(study) + "/" + std::to_string(instance);
                const auto start = Clock::now();
                index.insertMetaData(&dataset, path.c_str());
                seconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
    }
    return seconds;
}

// Owns a uniquely named directory for the lifetime of the object. path stays empty when creation
// fails, and callers must check that before use.
class Folder {
public:
    explicit Folder(const std::string& parent)
    {
        std::string pattern = parent + "/archive_index_bench_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why it writes through the string's own
        // buffer.
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        // Everything under the folder, including the index, is deleted; errors are ignored.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void printRate(const char* label, int instances, double seconds)
{
    std::printf("%-52s %8d instances %9.0f instances/s\n", label, instances, instances / seconds);
}

// Rate of a smaller fill in a fresh folder.
void compareRate(const char* label, const std::string& parent, int studies)
{
    // The folder is fresh, so this fill starts from an empty index, like the beginning of the main
    // fill.
    Folder folder(parent);
    if (folder.path.empty()) return;
    DcmSQLiteDatabase index(OFFilename(folder.path.c_str()));
    const double seconds = fill(index, folder.path, 0, studies);
    printRate(label, studies * seriesPerStudy * instancesPerSeries, seconds);
}

struct Latency {
    double median;
    double p95;
};

// Each call receives its repetition number, records its wall time in milliseconds, and sorts the
// times. (n*95+99)/100 is ceil(0.95*n); for 200 that gives 190, minus 1 for the index.
template <class Query>
Latency measure(Query query)
{
    std::vector<double> milliseconds;
    for (int i = 0; i < queryRepetitions; ++i) {
        const auto start = Clock::now();
        query(i);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    return {milliseconds[milliseconds.size() / 2], milliseconds[(milliseconds.size() * 95 + 99) / 100 - 1]};
}

// The keys a viewer's study list asks for, with the one that restricts.
std::list<DcmSmallDcmElm> studyKeys(const DcmTagKey& tag, const std::string& value)
{
    // Empty values ask the index to return these attributes. Only the key whose tag matches is
    // given a value; a tag not listed here restricts nothing.
    std::list<DcmSmallDcmElm> keys{{DCM_StudyInstanceUID, ""}, {DCM_PatientName, ""},
                                   {DCM_PatientID, ""},        {DCM_StudyDate, ""},
                                   {DCM_StudyTime, ""},        {DCM_AccessionNumber, ""},
                                   {DCM_StudyDescription, ""}, {DCM_ModalitiesInStudy, ""}};
    for (DcmSmallDcmElm& key : keys) {
        if (key.tag == tag) key.value = value;
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv)
{
    // With line buffering each result appears as soon as it is printed, even when stdout is a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A non-numeric or negative argument makes atoi give 0 or less, which is raised to 1.
    const int patients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const std::string parent = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    const int studies = patients * studiesPerPatient;
    const int instances = studies * seriesPerStudy * instancesPerSeries;

    Folder folder(parent);
    if (folder.path.empty()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", parent.c_str());
        return 1;
    }
    std::printf("archive index in %s: %d patients, %d studies, %d instances\n", folder.path.c_str(),
                patients, studies, instances);

    try {
        DcmSQLiteDatabase index(OFFilename(folder.path.c_str()));
        printRate("insertion", instances, fill(index, folder.path, 0, studies));

        std::mt19937 random(7433);
        // The fixed seed repeats the same query sequence on every run. Both lambdas draw from this
        // one generator.
        auto anyStudy = [&] { return static_cast<int>(random() % studies); };
        auto anyPatient = [&] { return static_cast<int>(random() % patients); };
        // Summed by each query and reset by report after every line, so each line counts its own
        // 200 queries.
        size_t records = 0;
        const auto report = [&](const char* label, const Latency& latency) {
            std::printf("%-52s median %7.2f ms   p95 %7.2f ms   (%zu records in %d queries)\n", label,
                        latency.median, latency.p95, records, queryRepetitions);
            records = 0;
        };

        report("study level, exact StudyInstanceUID", measure([&](int) {
                   records += index.find(studyKeys(DCM_StudyInstanceUID, studyUid(anyStudy())),
                                         STUDY_LEVEL, STUDY_LEVEL, IMAGE_LEVEL).size();
               }));
        report("study level, PatientName wildcard (NAMEnnn*)", measure([&](int) {
                   // Seven characters keep "NAME" plus the first three digits. Patient 42 gives
                   // "NAME004*", which matches 10 patients, or 100 studies.
                   const std::string prefix = patientName(anyPatient()).substr(0, 7);
                   records += index.find(studyKeys(DCM_PatientName, prefix + "*"), STUDY_LEVEL,
                                         STUDY_LEVEL, IMAGE_LEVEL).size();
               }));
        report("study level, StudyDate range (one month)", measure([&](int) {
                   const std::string from = studyDate(anyStudy());
                   // Day 31 is used for every month; the range "YYYYMM01-YYYYMM31" covers the
                   // whole month of the chosen study's date.
                   const std::string to = from.substr(0, 6) + "31";
                   records += index.find(studyKeys(DCM_StudyDate, from.substr(0, 6) + "01-" + to),
                                         STUDY_LEVEL, STUDY_LEVEL, IMAGE_LEVEL).size();
               }));
        report("patient level, exact PatientID", measure([&](int) {
                   records += index.find({{DCM_PatientID, patientId(anyPatient())}, {DCM_PatientName, ""},
                                          {DCM_PatientBirthDate, ""}, {DCM_PatientSex, ""}},
                                         PATIENT_LEVEL, PATIENT_LEVEL, IMAGE_LEVEL).size();
               }));
    } catch (const sqlite3pp::database_error& error) {
        std::fprintf(stderr, "index failed: %s\n", error.what());
        return 1;
    }

    // At most 1,000 studies, which is 10,000 instances.
    const int sampleStudies = std::min(studies, 1000);
    // The comparison runs only where /dev/shm exists.
    if (std::filesystem::is_directory("/dev/shm")) {
        compareRate("for comparison: the same in memory (/dev/shm)", "/dev/shm", sampleStudies);
    }
    return 0;
}
