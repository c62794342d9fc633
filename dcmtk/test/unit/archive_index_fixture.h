/*
 * TempFolder gives each test a fresh directory for the image.db that the index under test uses.
 * makeDataset and instance build the data sets that store files through insertMetaData, and
 * readRows, count and describe read the results back. readRows opens its own read-only connection
 * on every call, so checks see only what the index has committed. Each helper reports failure by
 * throwing std::runtime_error, which gtest turns into a test failure.
 */
#pragma once

// Helpers of the archive index tests: a private temporary storage folder, data
// sets built from (tag, value) lists, and direct reads of "image.db".

#include "dcmsqldb.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dctag.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace archive_index_test {

using Values = std::vector<std::pair<DcmTagKey, std::string>>;
using Rows = std::vector<std::vector<std::string>>;

// A folder of its own under the temporary directory, removed with its contents.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "archive_index_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so it needs the
        // writable buffer that std::string::data gives since C++17.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string database() const { return path_ + "/image.db"; }

private:
    std::string path_;
};

// A data set holding the values, each put with its dictionary VR.
inline DcmDataset makeDataset(const Values& values)
{
    DcmDataset dataset;
    for (const auto& value : values) {
        // A value the tag's VR refuses makes the put fail; the message then names the tag in the
        // (gggg,eeee) form.
        if (dataset.putAndInsertString(DcmTag(value.first), value.second.c_str()).bad()) {
            throw std::runtime_error("cannot put " + std::string(value.first.toString().c_str()));
        }
    }
    return dataset;
}

// One instance of the given patient, study and series, with its Modality.
inline Values instance(const std::string& patientId, const std::string& patientName,
                       const std::string& studyUid, const std::string& seriesUid,
                       const std::string& sopUid, const std::string& modality = "CT")
{
    Values values{{DCM_StudyInstanceUID, studyUid},
                  {DCM_SeriesInstanceUID, seriesUid},
                  {DCM_SOPInstanceUID, sopUid},
                  {DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7"}};
    // The four UIDs are always set. Patient ID, name and modality are added only when non-empty,
    // so passing "" leaves the attribute out rather than empty.
    if (!patientId.empty()) values.push_back({DCM_PatientID, patientId});
    if (!patientName.empty()) values.push_back({DCM_PatientName, patientName});
    if (!modality.empty()) values.push_back({DCM_Modality, modality});
    return values;
}

inline void store(DcmSQLiteDatabase& index, const Values& values, const std::string& path)
{
    DcmDataset dataset = makeDataset(values);
    // Only failures reported through the OFCondition become runtime_error here; exceptions thrown
    // by insertMetaData itself, such as database_error, pass through unchanged.
    const OFCondition result = index.insertMetaData(&dataset, path.c_str());
    if (result.bad()) throw std::runtime_error(result.text());
}

// Every row of the SQL, read over a connection of its own; NULL reads as "<null>".
inline Rows readRows(const std::string& databaseFile, const std::string& sql)
{
    sqlite3* db = nullptr;
    Rows rows;
    std::string failure;
    // Read-only, so a missing file fails to open instead of being created empty.
    if (sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    const auto* text = sqlite3_column_text(statement, column);
                    row.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "<null>");
                }
                rows.push_back(row);
            }
            // A step that ends on anything but SQLITE_DONE, such as SQLITE_BUSY, is raised instead
            // of returning the rows read so far.
            if (rc != SQLITE_DONE) failure = sqlite3_errmsg(db);
        } else {
            failure = sqlite3_errmsg(db);
        }
        // Finalizing before closing lets sqlite3_close succeed. Both calls accept the null pointer
        // left by a failed prepare or open.
        sqlite3_finalize(statement);
    } else {
        failure = "cannot open " + databaseFile;
    }
    sqlite3_close(db);
    if (!failure.empty()) throw std::runtime_error(failure);
    return rows;
}

inline std::string count(const std::string& databaseFile, const std::string& table)
{
    // COUNT(*) always yields exactly one row, read as decimal text such as "10".
    return readRows(databaseFile, "SELECT COUNT(*) FROM " + table)[0][0];
}

inline std::string fileContents(const std::string& file)
{
    // Binary mode, so the bytes come back unchanged.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// A record as "Name=value|Name=value", names from the toolkit's dictionary.
inline std::string describe(const std::list<DcmSmallDcmElm>& record)
{
    std::string text;
    for (const DcmSmallDcmElm& element : record) {
        if (!text.empty()) text += "|";
        // The dictionary name of the tag, for example PatientName, as the expected strings in the
        // tests use.
        text += DcmTag(element.tag).getTagName();
        text += "=" + element.value;
    }
    return text;
}

inline std::vector<std::string> describe(const std::list<std::list<DcmSmallDcmElm>>& records)
{
    std::vector<std::string> described;
    for (const auto& record : records) described.push_back(describe(record));
    return described;
}

}  // namespace archive_index_test
