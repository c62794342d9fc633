#include "dcmsqldb_private.h"

#include "dcmsqldict.h"

using namespace archive_index;

namespace {

// Associations served at once write to one file; a writer holds the lock for one
// instance only, so waiting this long means the file is stuck, not busy.
constexpr std::chrono::milliseconds busyTimeout{30000};

std::string databasePath(const OFFilename& storageArea)
{
    const char* folder = storageArea.getCharPointer();
    return std::string(folder != nullptr ? folder : "") + "/image.db";
}

}  // namespace

namespace archive_index {

OFLogger& indexLogger()
{
    static OFLogger logger = OFLog::getLogger("dcmtk.dcmnet");
    return logger;
}

std::string levelName(DB_LEVEL level)
{
    switch (level) {
    case PATIENT_LEVEL: return "patient";
    case STUDY_LEVEL: return "study";
    case SERIE_LEVEL: return "series";
    case IMAGE_LEVEL: return "image";
    }
    OFLOG_ERROR(indexLogger(), "tableName not defined");
    return std::string();
}

std::string join(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

}  // namespace archive_index

DcmSQLiteDatabase::Private::Private(const std::string& path, const StopSignal* stop)
    : connection(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
{
    // Once stopped, a lock is waited for only while this process holds one: each of
    // ours is held for one instance, and whatever its holder waits for ends with the
    // stop too; another program's may be held for ever.
    connection.set_busy_timeout(busyTimeout, [stop] {
        return stop != nullptr && stop->raised() && sqlite3pp::transaction::writersInProcess() == 0;
    });
    // With the write-ahead log readers never block the writer and a commit needs no
    // sync of its own (the log is synced at checkpoints): concurrent associations store
    // at disk speed. A crash of the process loses nothing; a power loss may take back the
    // last commits, as it may the stored files, which are not synced either, but never
    // leaves the index inconsistent.
    connection.execute("PRAGMA journal_mode=WAL;");
    connection.execute("PRAGMA synchronous=NORMAL;");
}

DcmSQLiteDatabase::DcmSQLiteDatabase(const OFFilename& storageArea, const StopSignal* stop)
    : d(std::make_unique<Private>(databasePath(storageArea), stop))
{
    d->attributes = definedAttribs();
    d->initialised = createTables();
}

DcmSQLiteDatabase::~DcmSQLiteDatabase() = default;

bool DcmSQLiteDatabase::createTables()
{
    for (DB_LEVEL level : {PATIENT_LEVEL, STUDY_LEVEL, SERIE_LEVEL, IMAGE_LEVEL}) {
        if (!createTable(level)) return false;
    }
    return true;
}

bool DcmSQLiteDatabase::createTable(DB_LEVEL level)
{
    // The statement text is stored in the file as the table's definition: keep it verbatim.
    const std::string table = levelName(level);
    std::vector<std::string> parts{"CREATE TABLE IF NOT EXISTS " + table + "(",
                                   "id INTEGER PRIMARY KEY AUTOINCREMENT,", "referenceId INTEGER,"};
    for (const DB_FindAttrExt& attribute : d->attributes) {
        if (attribute.level != level) continue;
        parts.push_back(columnName(attribute.tag) + " TEXT " +
                        (attribute.keyAttr == UNIQUE_KEY ? "UNIQUE," : ","));
    }
    parts.push_back(" PlaceHoler TEXT");
    parts.push_back(");");

    if (d->connection.execute(join(parts, " ").c_str()) != SQLITE_OK) {
        OFLOG_ERROR(indexLogger(), "Failed to create table: " << table);
        return false;
    }
    return createIndex(level);
}

bool DcmSQLiteDatabase::createIndex(DB_LEVEL level)
{
    const std::string table = levelName(level);
    const std::string sql =
        "CREATE INDEX IF NOT EXISTS " + table + "Index ON " + table + "(referenceId);";
    if (d->connection.execute(sql.c_str()) != SQLITE_OK) {
        OFLOG_ERROR(indexLogger(), "Failed to create index on table: " << table);
        return false;
    }
    return true;
}

std::vector<DB_FindAttrExt> DcmSQLiteDatabase::definedAttributes() const
{
    return d->attributes;
}
