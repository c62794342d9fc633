// The archive index's file: its schema, opening and the failures of unusable files.

#include "archive_index_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace archive_index_test {
namespace {

// What the sqlite3 tool prints for one command on the file.
std::string sqlite(const std::string& databaseFile, const std::string& command)
{
    // Runs the sqlite3 command-line tool through the shell, with the file and the command each in
    // single quotes. It reads standard output in 4096-byte chunks until end of file. It throws
    // with that output when the tool cannot be started or exits non-zero, so a missing sqlite3
    // fails the test rather than comparing empty text.
    const std::string line = "sqlite3 '" + databaseFile + "' '" + command + "'";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run sqlite3");
    std::string output;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    if (pclose(pipe) != 0) throw std::runtime_error("sqlite3 failed: " + output);
    return output;
}

// SQLite keeps each CREATE statement as given, less its "IF NOT EXISTS".
const char* const expectedSchema =
    "CREATE TABLE patient( id INTEGER PRIMARY KEY AUTOINCREMENT, referenceId INTEGER, "
    "PatientBirthDate TEXT , PatientSex TEXT , PatientName TEXT , PatientID TEXT , "
    "PatientBirthTime TEXT , RETIRED_OtherPatientIDs TEXT , OtherPatientNames TEXT , "
    "EthnicGroup TEXT , PatientComments TEXT , NumberOfPatientRelatedStudies TEXT , "
    "NumberOfPatientRelatedSeries TEXT , NumberOfPatientRelatedInstances TEXT ,  PlaceHoler TEXT );\n"
    "CREATE TABLE sqlite_sequence(name,seq);\n"
    "CREATE INDEX patientIndex ON patient(referenceId);\n"
    "CREATE TABLE study( id INTEGER PRIMARY KEY AUTOINCREMENT, referenceId INTEGER, "
    "SpecificCharacterSet TEXT , StudyDate TEXT , StudyTime TEXT , StudyID TEXT , "
    "AccessionNumber TEXT , ReferringPhysicianName TEXT , StudyDescription TEXT , "
    "NameOfPhysiciansReadingStudy TEXT , StudyInstanceUID TEXT UNIQUE, "
    "RETIRED_OtherStudyNumbers TEXT , AdmittingDiagnosesDescription TEXT , PatientAge TEXT , "
    "PatientSize TEXT , PatientWeight TEXT , Occupation TEXT , AdditionalPatientHistory TEXT , "
    "NumberOfStudyRelatedSeries TEXT , NumberOfStudyRelatedInstances TEXT , "
    "ModalitiesInStudy TEXT ,  PlaceHoler TEXT );\n"
    "CREATE INDEX studyIndex ON study(referenceId);\n"
    "CREATE TABLE series( id INTEGER PRIMARY KEY AUTOINCREMENT, referenceId INTEGER, "
    "SeriesNumber TEXT , SeriesInstanceUID TEXT UNIQUE, Modality TEXT , SeriesDescription TEXT , "
    "SeriesDate TEXT , SeriesTime TEXT , BodyPartExamined TEXT , PatientPosition TEXT , "
    "ProtocolName TEXT , NumberOfSeriesRelatedInstances TEXT ,  PlaceHoler TEXT );\n"
    "CREATE INDEX seriesIndex ON series(referenceId);\n"
    "CREATE TABLE image( id INTEGER PRIMARY KEY AUTOINCREMENT, referenceId INTEGER, "
    "InstanceNumber TEXT , SOPInstanceUID TEXT UNIQUE, SliceLocation TEXT , ImageType TEXT , "
    "NumberOfFrames TEXT , Rows TEXT , Columns TEXT , WindowWidth TEXT , WindowCenter TEXT , "
    "PhotometricInterpretation TEXT , RescaleSlope TEXT , RescaleIntercept TEXT , "
    "SamplesPerPixel TEXT , PixelSpacing TEXT , BitsAllocated TEXT , BitsStored TEXT , "
    "HighBit TEXT , PixelRepresentation TEXT , ImagePositionPatient TEXT , "
    "ImageOrientationPatient TEXT , SOPClassUID TEXT , PrivateCreator TEXT ,  PlaceHoler TEXT );\n"
    "CREATE INDEX imageIndex ON image(referenceId);\n";

TEST(ArchiveIndexSchema, NewFolderGetsTheFourLevelTablesAndTheirIndexes)
{
    // The index is opened and closed inside its own block, so its connection is gone before the
    // sqlite3 tool reads the file.
    TempFolder folder;
    { DcmSQLiteDatabase index(OFFilename(folder.path().c_str())); }
    // The sqlite_sequence line comes from SQLite itself, which creates it with the first
    // AUTOINCREMENT table.
    EXPECT_EQ(sqlite(folder.database(), ".schema"), expectedSchema);
    // Concurrent associations write at disk speed only with the write-ahead log.
    EXPECT_EQ(sqlite(folder.database(), "PRAGMA journal_mode;"), "wal\n");

    // A second index over the same folder changes nothing in the file and works.
    const std::string before = fileContents(folder.database());
    // The byte-for-byte comparison shows that opening an existing index leaves the file untouched.
    // The store and the count of 1, returned as text, show that the reopened index still accepts
    // insertions.
    DcmSQLiteDatabase again(OFFilename(folder.path().c_str()));
    EXPECT_EQ(fileContents(folder.database()), before);
    store(again, instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"), "/a");
    EXPECT_EQ(count(folder.database(), "image"), "1");
}

TEST(ArchiveIndexSchema, DefinedAttributesRunFromPatientBirthDateToTheFilePath)
{
    TempFolder folder;
    DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
    // 63 is the number of attribute columns in the schema above, leaving out id, referenceId and
    // PlaceHoler. That is 12 in patient, 19 in study, 10 in series and 22 in image. The first
    // attribute is patient's first column. The last, (0011,0011) at image level, is the file path
    // kept in image's PrivateCreator column.
    const std::vector<DB_FindAttrExt> attributes = index.definedAttributes();
    ASSERT_EQ(attributes.size(), 63u);
    EXPECT_EQ(attributes.front().tag, DCM_PatientBirthDate);
    EXPECT_EQ(attributes.back().tag, DcmTagKey(0x0011, 0x0011));
    EXPECT_EQ(attributes.back().level, IMAGE_LEVEL);
}

TEST(ArchiveIndexSchema, MissingFolderCannotConnect)
{
    TempFolder folder;
    // The constructor throws sqlite3pp::database_error with exactly this text when the folder does
    // not exist. FAIL is reached only if the constructor returns normally.
    try {
        DcmSQLiteDatabase index(OFFilename((folder.path() + "/missing").c_str()));
        FAIL() << "opened a database in a missing folder";
    } catch (const sqlite3pp::database_error& error) {
        EXPECT_STREQ(error.what(), "can't connect database");
    }
}

TEST(ArchiveIndexSchema, FileThatIsNotADatabaseLeavesAnUninitialisedIndex)
{
    TempFolder folder;
    // 8192 bytes of 'x' are not a database SQLite accepts. The constructor does not throw.
    // Instead, insertion returns EC_IllegalParameter and a query returns no records, and the last
    // check shows the file was neither overwritten nor repaired.
    const std::string garbage(8192, 'x');
    std::ofstream(folder.database(), std::ios::binary) << garbage;

    DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
    DcmDataset dataset = makeDataset(instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"));
    EXPECT_EQ(index.insertMetaData(&dataset, "/a"), EC_IllegalParameter);
    EXPECT_TRUE(index.find({{DCM_PatientID, ""}}, PATIENT_LEVEL, PATIENT_LEVEL, IMAGE_LEVEL).empty());
    EXPECT_EQ(fileContents(folder.database()), garbage);
}

// Makes a file unwritable even for root (immutable attribute), or by its mode otherwise.
class ReadOnlyFile {
public:
    // Without root, mode 0444 is enough, because the permission check applies. Root bypasses mode
    // bits, so in that case the immutable attribute is set through an open descriptor; this needs
    // a file system that supports it and the right to set it. applied_ stays false if any step
    // fails, and the test then skips.
    explicit ReadOnlyFile(const std::string& file) : file_(file)
    {
        if (geteuid() != 0) {
            applied_ = chmod(file_.c_str(), 0444) == 0;
            return;
        }
        fd_ = open(file_.c_str(), O_RDONLY);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            applied_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ReadOnlyFile()
    {
        // fd_ is -1 both in a non-root run and when root could not open the file; either way the
        // mode goes back to 0644. Otherwise, the immutable flag is cleared only if it was set
        // here, and the descriptor is then closed.
        if (fd_ < 0) {
            chmod(file_.c_str(), 0644);
            return;
        }
        int flags = 0;
        if (applied_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        close(fd_);
    }
    // A copy would share fd_, so both destructors would clear the flag and close the same
    // descriptor.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool applied() const { return applied_; }

private:
    std::string file_;
    int fd_ = -1;
    bool applied_ = false;
};

TEST(ArchiveIndexSchema, ReadOnlyFileRaisesOnInsertion)
{
    TempFolder folder;
    {
        DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
        store(index, instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"), "/a");
    }
    // Declared after folder, so it is destroyed first, and the file is writable again before the
    // folder goes away.
    ReadOnlyFile readOnly(folder.database());
    if (!readOnly.applied()) GTEST_SKIP() << "cannot make the database file read-only here";

    DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
    // Reading still works on the read-only file. Only the insertion must fail, by throwing, and
    // the patient count of 1 shows that P2 was not added.
    EXPECT_EQ(index.find({{DCM_PatientID, ""}}, PATIENT_LEVEL, PATIENT_LEVEL, IMAGE_LEVEL).size(), 1u);
    DcmDataset dataset = makeDataset(instance("P2", "ROE^JANE", "2.1", "2.1.1", "2.1.1.1"));
    EXPECT_THROW(index.insertMetaData(&dataset, "/b"), sqlite3pp::database_error);
    EXPECT_EQ(count(folder.database(), "patient"), "1");
}

TEST(ArchiveIndexSchema, CorruptPagesRaiseOnQueryAndInsertion)
{
    TempFolder folder;
    {
        DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
        // Fifty instances make the file grow past two 4096-byte pages, which the ASSERT_GT below
        // checks before the overwrite.
        for (int i = 0; i < 50; ++i) {
            const std::string n = std::to_string(i);
            store(index, instance("P" + n, "NAME^" + n, "1." + n, "1." + n + ".1", "1." + n + ".1.1"),
                  "/archive/" + n);
        }
    }
    // Page 1 (the schema) stays intact; every page behind it is overwritten.
    std::string contents = fileContents(folder.database());
    ASSERT_GT(contents.size(), 8192u);
    // Every byte from offset 4096 on becomes 0xAA, and the file keeps its size. Opening the index
    // still succeeds, but both the query and the insertion throw database_error.
    std::fill(contents.begin() + 4096, contents.end(), '\xAA');
    std::ofstream(folder.database(), std::ios::binary | std::ios::trunc) << contents;

    DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
    EXPECT_THROW(index.find({{DCM_PatientID, ""}}, PATIENT_LEVEL, PATIENT_LEVEL, IMAGE_LEVEL),
                 sqlite3pp::database_error);
    DcmDataset dataset = makeDataset(instance("P1", "NAME^1", "1.1", "1.1.1", "1.1.1.2"));
    EXPECT_THROW(index.insertMetaData(&dataset, "/b"), sqlite3pp::database_error);
}

}  // namespace
}  // namespace archive_index_test
