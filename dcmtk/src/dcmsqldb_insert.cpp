#include "dcmsqldb_private.h"

#include "dcmsqldict.h"
#include "uuid.h"

#include "dcmtk/dcmdata/dcdeftag.h"

using namespace archive_index;

namespace {

// The map's value for the tag, or the empty text.
std::string hashv(const AttributeMap& attributes, const DcmTagKey& tag)
{
    const auto found = attributes.find(DB_FindAttrExt{tag, PATIENT_LEVEL, OPTIONAL_KEY});
    return found != attributes.end() ? found->second : std::string();
}

// The indexed values the data set carries at its top level; numbers as decimal text,
// except 0, which is left out.
AttributeMap readAttributes(DcmDataset& dataset, const std::vector<DB_FindAttrExt>& indexed)
{
    AttributeMap attributes;
    for (const DB_FindAttrExt& attribute : indexed) {
        const char* text = nullptr;
        Uint16 number = 0;
        if (dataset.findAndGetString(attribute.tag, text, OFFalse).good() && text != nullptr) {
            attributes[attribute] = text;
        } else if (dataset.findAndGetUint16(attribute.tag, number, 0, OFFalse).good() && number != 0) {
            attributes[attribute] = std::to_string(number);
        }
    }
    return attributes;
}

}  // namespace

OFCondition DcmSQLiteDatabase::insertMetaData(DcmDataset* dataset, const OFString& path)
{
    if (!d->initialised) {
        OFLOG_WARN(indexLogger(), "database not initialized");
        return EC_IllegalParameter;
    }
    if (dataset == nullptr) return EC_IllegalParameter;

    // A data set that cannot be converted is indexed as it is.
    dataset->convertToUTF8();
    AttributeMap attributes = readAttributes(*dataset, d->attributes);
    attributes[DB_FindAttrExt{DCM_IndexFilePath, IMAGE_LEVEL, OPTIONAL_KEY}] = path.c_str();

    d->statements.trim();
    // The write lock is held from the first lookup to the commit, so connections of
    // other associations can neither insert the same rows in between nor see half an instance.
    sqlite3pp::transaction transaction(d->connection, sqlite3pp::transaction::mode::immediate);
    if (d->insertDb(attributes)) {
        transaction.commit();
    } else {
        // Left uncommitted: rows made on the way (a patient for an instance without
        // identity, say) go with the rollback, so a known instance changes nothing.
        OFLOG_WARN(indexLogger(), "instance already registered, ignoring");
    }
    return EC_Normal;
}

bool DcmSQLiteDatabase::Private::insertDb(const AttributeMap& values)
{
    const Db_Id patient = insertpat(values);
    const Db_Id study = insert(values, patient, DCM_StudyInstanceUID);
    const Db_Id series = insert(values, study, DCM_SeriesInstanceUID);
    const Db_Id image = insert(values, series, DCM_SOPInstanceUID);
    return image.created;
}

Db_Id DcmSQLiteDatabase::Private::insertpat(const AttributeMap& values)
{
    Db_Id outcome{PATIENT_LEVEL, 0, true};
    std::string patId = hashv(values, DCM_PatientID);
    const std::string patName = hashv(values, DCM_PatientName);

    if (patId.empty()) {
        // Without an ID, a patient of the same name lends its ID (the last one found).
        auto byName = statements.query("SELECT PatientID FROM patient WHERE PatientName= :patName");
        byName->bind(":patName", patName);
        while (byName->next()) {
            if (byName->column_count() > 0) patId = byName->column_text(0);
        }
        if (patId.empty()) patId = uuid::generate_uuid_v4();
    }

    // A missing name is stored as NULL and must match an instance that lacks it too.
    auto byIdentity = statements.query(
        "SELECT id FROM patient WHERE PatientID= :patId AND IFNULL(PatientName, '')= :patName");
    byIdentity->bind(":patId", patId);
    byIdentity->bind(":patName", patName);
    while (byIdentity->next()) {
        if (byIdentity->column_count() > 0) {
            outcome.id = byIdentity->column_int64(0);
            outcome.created = false;
        }
    }

    if (outcome.created) {
        AttributeMap patient = values;
        patient[DB_FindAttrExt{DCM_PatientID, PATIENT_LEVEL, REQUIRED_KEY}] = patId;
        outcome.id = insertatt(patient, 0, PATIENT_LEVEL);
    }
    return outcome;
}

Db_Id DcmSQLiteDatabase::Private::insert(const AttributeMap& values, const Db_Id& parent,
                                         const DcmTagKey& uidTag)
{
    const DB_LEVEL level = static_cast<DB_LEVEL>(parent.level + 1);
    Db_Id outcome{level, 0, true};

    // Looked up by identifier alone: a row filed under another parent is reused as it is.
    auto byUid = statements.query("SELECT id FROM " + levelName(level) + " WHERE " +
                                  columnName(uidTag) + "= :uid");
    byUid->bind(":uid", hashv(values, uidTag));
    while (byUid->next()) {
        if (byUid->column_count() > 0) {
            outcome.id = byUid->column_int64(0);
            outcome.created = false;
        }
    }

    if (outcome.created) outcome.id = insertatt(values, parent.id, level);
    return outcome;
}

long long DcmSQLiteDatabase::Private::insertatt(const AttributeMap& values, long long parentId,
                                                DB_LEVEL level)
{
    std::vector<std::string> names;
    std::vector<const std::string*> texts;
    for (const auto& entry : values) {
        if (entry.first.level != level) continue;
        std::string name = columnName(entry.first.tag);
        if (name.empty()) {
            OFLOG_WARN(indexLogger(), "Tag not found:" << entry.first.tag.toString());
            continue;
        }
        names.push_back(std::move(name));
        texts.push_back(&entry.second);
    }

    // Column names come from the dictionary; every value is a bound parameter.
    // A level without any value gives a statement that cannot be prepared.
    auto insertRow = statements.command("INSERT INTO " + levelName(level) + " ( " +
                                        join(names, " , ") + ", referenceId ) VALUES ( :" +
                                        join(names, ", :") + ", :referenceId ) ");
    for (size_t i = 0; i < names.size(); ++i) insertRow->bind((":" + names[i]).c_str(), *texts[i]);
    insertRow->bind(":referenceId", parentId);
    insertRow->execute();
    return connection.last_insert_rowid();
}
