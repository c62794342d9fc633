#pragma once

// The archive index: "image.db" in a storage folder, one table per query level
// ("patient", "study", "series", "image"). SQLite failures leave every
// operation as sqlite3pp::database_error.

#include "StopSignal.h"
#include "dcmsqldef.h"
#include "sqlite3pp.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/offname.h"

#include <list>
#include <memory>
#include <vector>

class DcmSQLiteDatabase {
public:
    // Opens or creates "image.db" in the storage folder and its schema. Raises
    // "can't connect database" when the file cannot be opened; a schema that cannot
    // be created leaves an uninitialised index, which refuses to insert or find. A
    // wait for another connection's lock ends when stop (if given) is raised.
    explicit DcmSQLiteDatabase(const OFFilename& storageArea, const StopSignal* stop = nullptr);
    ~DcmSQLiteDatabase();
    DcmSQLiteDatabase(const DcmSQLiteDatabase&) = delete;
    DcmSQLiteDatabase& operator=(const DcmSQLiteDatabase&) = delete;

    // Each creates what is missing and never alters what exists; false on the first failure.
    bool createTables();
    bool createTable(DB_LEVEL level);
    bool createIndex(DB_LEVEL level);

    // The indexed attributes, in table order.
    std::vector<DB_FindAttrExt> definedAttributes() const;

    // Files one stored instance (converted to UTF-8 first) under its patient, study
    // and series; path is the stored file, kept in the image row. An instance whose
    // SOP Instance UID is indexed already changes nothing. All of an instance's rows
    // are written in one transaction, or none. EC_IllegalParameter when uninitialised.
    OFCondition insertMetaData(DcmDataset* dataset, const OFString& path);

    // One record per matching row of queryLevel, depth first from the patients down.
    // A record holds the row's asked elements, then its parent's record, then the
    // attributes computed for its level. The last two levels are not used.
    std::list<std::list<DcmSmallDcmElm>> find(std::list<DcmSmallDcmElm> keys, DB_LEVEL queryLevel,
                                              DB_LEVEL, DB_LEVEL) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
