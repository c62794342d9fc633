#pragma once

// Internals of the archive index shared by its schema, insertion and query units.

#include "dcmsqlcache.h"
#include "dcmsqldb.h"

#include "dcmtk/oflog/oflog.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// One result row of one level: its id and its elements.
struct sQRes {
    long long id = 0;
    std::list<DcmSmallDcmElm> elements;
};

// The outcome of finding or inserting one row; created is false when it existed.
struct Db_Id {
    DB_LEVEL level;
    long long id;
    bool created;
};

namespace archive_index {

using IndexRecords = std::list<std::list<DcmSmallDcmElm>>;

// An instance's indexed values, one per tag, in ascending tag order.
using AttributeMap = std::map<DB_FindAttrExt, std::string, DB_FindAttrExtCompare>;

// The column of (0011,0011) holds the stored file's path.
const DcmTagKey DCM_IndexFilePath(0x0011, 0x0011);

OFLogger& indexLogger();

// The level's table name; the empty text (logged) for a value outside 0 to 3.
std::string levelName(DB_LEVEL level);

// The parts with the separator between neighbours.
std::string join(const std::vector<std::string>& parts, const char* separator);

// One level pass of a find, worked out once from the keys and run once per parent row.
struct LevelPass {
    std::string sql;
    std::vector<DcmTagKey> labels;                              // tags of the selected columns
    std::vector<std::pair<std::string, std::string>> bindings;  // parameter name, value
    bool characterSetAsked = false;
    // Keys whose attributes are computed per row; the value is the requested one.
    std::optional<std::string> modalitiesInStudy;
    std::optional<std::string> studyRelatedSeries;
    std::optional<std::string> seriesRelatedInstances;
};

}  // namespace archive_index

struct DcmSQLiteDatabase::Private {
    std::vector<DB_FindAttrExt> attributes;
    sqlite3pp::database connection;
    bool initialised = false;
    archive_index::StatementCache statements{connection};

    Private(const std::string& databasePath, const StopSignal* stop);

    // Insertion: find or create the row of each level, under its parent. insertDb
    // tells whether the image row is new.
    bool insertDb(const archive_index::AttributeMap& values);
    Db_Id insertpat(const archive_index::AttributeMap& values);
    Db_Id insert(const archive_index::AttributeMap& values, const Db_Id& parent, const DcmTagKey& uidTag);
    long long insertatt(const archive_index::AttributeMap& values, long long parentId, DB_LEVEL level);

    // Query: one pass per level and parent row.
    archive_index::LevelPass planPass(const std::list<DcmSmallDcmElm>& keys, DB_LEVEL level) const;
    std::list<sQRes> query(const archive_index::LevelPass& pass, DB_LEVEL queryLevel, DB_LEVEL level,
                           const sQRes& parent, archive_index::IndexRecords& out);
    DB_LEVEL tagLevel(const DcmTagKey& tag) const;
    std::vector<std::string> modalitiesInStudy(long long studyId, int& seriesCount);
    int numSeriesInstances(long long seriesId);
};
