/*
 * Answers a find by walking the index from patients down to the query level. For each level up to
 * the query level, planPass builds the WHERE clause and its bindings from the keys once. query
 * then runs that statement once per parent row and passes back the matching rows, each carrying
 * its parent's elements. At the first level below the query level, query turns each parent row
 * into one output record. Attributes such as modalities and series or instance counts are not
 * stored columns; they are computed per row and also act as filters.
 */
#include "dcmsqldb_private.h"

#include "dcmsqldict.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <algorithm>
#include <array>
#include <set>

using namespace archive_index;

namespace {

// Replaces every occurrence of from in text by to, left to right.
void replace(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The lower end of a range value: the text before its first "-".
std::string firstp(const std::string& value)
{
    // Without a "-" the whole value is taken as the lower end, and secondp below likewise returns
    // it as the upper end.
    const size_t sign = value.find('-');
    if (sign == std::string::npos) {
        OFLOG_WARN(indexLogger(), "no range sign found");
        return value;
    }
    return value.substr(0, sign);
}

// The upper end of a range value: the text after its first "-".
std::string secondp(const std::string& value)
{
    const size_t sign = value.find('-');
    if (sign == std::string::npos) {
        OFLOG_WARN(indexLogger(), "no range sign found");
        return value;
    }
    return value.substr(sign + 1);
}

// These keys have no column to select; planPass records them and query computes or supplies their
// values.
bool isComputedAttribute(const DcmTagKey& tag)
{
    return tag == DCM_SpecificCharacterSet || tag == DCM_ModalitiesInStudy ||
           tag == DCM_NumberOfStudyRelatedSeries || tag == DCM_NumberOfSeriesRelatedInstances;
}

}  // namespace

std::list<std::list<DcmSmallDcmElm>> DcmSQLiteDatabase::find(std::list<DcmSmallDcmElm> keys,
                                                             DB_LEVEL queryLevel, DB_LEVEL,
                                                             DB_LEVEL) const
{
    IndexRecords out;
    if (!d->initialised) {
        OFLOG_WARN(indexLogger(), "database not initialized");
        return out;
    }
    // With no keys at all, nothing is returned rather than every row.
    if (keys.empty()) {
        OFLOG_WARN(indexLogger(), "request is empty!");
        return out;
    }

    // Each level's statement is worked out and prepared once, then run per parent row;
    // levels below the query level run no statement.
    d->statements.trim();
    // Passes for levels below the query level stay default-constructed; query returns before using
    // their SQL.
    std::array<LevelPass, 4> passes;
    for (DB_LEVEL level : {PATIENT_LEVEL, STUDY_LEVEL, SERIE_LEVEL, IMAGE_LEVEL}) {
        if (level <= queryLevel) passes[level] = d->planPass(keys, level);
    }

    // One read transaction: the file is locked and checked once, not once per statement,
    // and the walk sees one state of the index while other connections write.
    sqlite3pp::transaction snapshot(d->connection, sqlite3pp::transaction::mode::deferred);
    // The root's id is 0, the referenceId that insertatt gives patient rows, so the patient pass
    // selects every patient that matches.
    const sQRes root;
    // With STUDY_LEVEL as query level, the series call gets queryLevel < level, pushes each study
    // row's elements (patient ones included) as a record and returns nothing, so the deeper loops
    // never run.
    for (const sQRes& patient : d->query(passes[0], queryLevel, PATIENT_LEVEL, root, out)) {
        for (const sQRes& study : d->query(passes[1], queryLevel, STUDY_LEVEL, patient, out)) {
            for (const sQRes& series : d->query(passes[2], queryLevel, SERIE_LEVEL, study, out)) {
                for (const sQRes& image : d->query(passes[3], queryLevel, IMAGE_LEVEL, series, out)) {
                    // No level lies below images, so queryLevel PATIENT_LEVEL forces the early
                    // return that pushes each image row as a record.
                    d->query(passes[3], PATIENT_LEVEL, IMAGE_LEVEL, image, out);
                }
            }
        }
    }
    snapshot.commit();
    return out;
}

DB_LEVEL DcmSQLiteDatabase::Private::tagLevel(const DcmTagKey& tag) const
{
    for (const DB_FindAttrExt& attribute : attributes) {
        if (attribute.tag == tag) return attribute.level;
    }
    // An unregistered tag is planned into the patient pass, where columnName decides its column.
    OFLOG_WARN(indexLogger(), "tag not registered");
    return PATIENT_LEVEL;
}

LevelPass DcmSQLiteDatabase::Private::planPass(const std::list<DcmSmallDcmElm>& keys,
                                               DB_LEVEL level) const
{
    LevelPass pass;
    std::vector<std::string> columns;
    std::vector<std::string> terms;
    for (const DcmSmallDcmElm& key : keys) {
        // Each key is used only in the pass of the level that owns its tag.
        if (tagLevel(key.tag) != level) continue;

        if (isComputedAttribute(key.tag)) {
            // A later key of the same tag replaces an earlier one.
            if (key.tag == DCM_SpecificCharacterSet) pass.characterSetAsked = true;
            if (key.tag == DCM_ModalitiesInStudy) pass.modalitiesInStudy = key.value;
            if (key.tag == DCM_NumberOfStudyRelatedSeries) pass.studyRelatedSeries = key.value;
            if (key.tag == DCM_NumberOfSeriesRelatedInstances) pass.seriesRelatedInstances = key.value;
            continue;
        }

        const std::string column = columnName(key.tag);
        const std::string value = key.valueField();
        // Any "*", "?", "^" or space selects LIKE; "*" and "?" map to SQL's "%" and "_", and the
        // bound pattern keeps all its other characters.
        if (value.find_first_of("*?^ ") != std::string::npos) {
            // Patterns and person names: SQLite's LIKE, which ignores ASCII case.
            std::string pattern = value;
            replace(pattern, "*", "%");
            replace(pattern, "?", "_");
            terms.push_back(column + " LIKE UPPER( :" + column + " )");
            pass.bindings.emplace_back(":" + column, pattern);
        } else if (!value.empty() && isDateOrTimeField(key.tag) &&
                   value.find('-') != std::string::npos) {
            // A range "20200101-20201231" binds ":<column>1" to "20200101" and ":<column>2" to
            // "20201231".
            const std::string lower = firstp(value);
            const std::string upper = secondp(value);
            pass.bindings.emplace_back(":" + column + "1", lower);
            if (upper.empty()) {
                // An open upper end ("20200101-") means from that date on.
                terms.push_back(column + " >= :" + column + "1");
            } else {
                terms.push_back(column + " BETWEEN :" + column + "1 AND :" + column + "2");
                pass.bindings.emplace_back(":" + column + "2", upper);
            }
        } else if (!value.empty()) {
            terms.push_back(column + " = :" + column);
            pass.bindings.emplace_back(":" + column, value);
        }
        // Every non-computed key is selected, even with an empty value, which only adds a column
        // and no condition.
        columns.push_back(column);
        pass.labels.push_back(key.tag);
    }
    // id comes last, so its index equals the number of labels; query relies on this to find it.
    columns.push_back("id");
    terms.push_back("referenceId = :referenceId");
    pass.sql = "SELECT " + join(columns, " , ") + " FROM " + levelName(level) + " WHERE " +
               join(terms, " AND ");
    return pass;
}

std::list<sQRes> DcmSQLiteDatabase::Private::query(const LevelPass& pass, DB_LEVEL queryLevel,
                                                   DB_LEVEL level, const sQRes& parent,
                                                   IndexRecords& out)
{
    std::list<sQRes> rows;
    if (queryLevel < level) {
        // Below the query level: the parent is a match; its elements are one record.
        out.push_back(parent.elements);
        return rows;
    }

    // The lease resets the statement when this call returns, after all rows have been read.
    auto select = statements.query(pass.sql);
    for (const auto& binding : pass.bindings) select->bind(binding.first.c_str(), binding.second);
    select->bind(":referenceId", parent.id);

    const int idColumn = static_cast<int>(pass.labels.size());
    while (select->next()) {
        sQRes row;
        for (int column = 0; column < idColumn; ++column) {
            row.elements.push_back({pass.labels[column], select->column_text(column)});
        }
        row.id = select->column_int64(idColumn);
        // A row's record is its own elements followed by its parent's, which already include every
        // level above.
        row.elements.insert(row.elements.end(), parent.elements.begin(), parent.elements.end());

        // The index hands out every text as stored: UTF-8.
        if (pass.characterSetAsked) row.elements.push_back({DCM_SpecificCharacterSet, "ISO_IR 192"});

        // Set by modalitiesInStudy so that a series count asked for in the same pass needs no
        // second lookup.
        int seriesCount = 0;
        if (pass.modalitiesInStudy) {
            const std::vector<std::string> modalities = modalitiesInStudy(row.id, seriesCount);
            const std::string& asked = *pass.modalitiesInStudy;
            if (!asked.empty() &&
                std::none_of(modalities.begin(), modalities.end(), [&](const std::string& modality) {
                    return modality.find(asked) != std::string::npos;
                })) {
                // The row is dropped when no modality of the study contains the asked text; an
                // empty asked value only reports the modalities.
                continue;
            }
            row.elements.push_back({DCM_ModalitiesInStudy, join(modalities, "\\")});
        }
        if (pass.studyRelatedSeries) {
            // The count is still 0 when modalities were not asked, or when the study has no
            // series; either way the series are counted here.
            if (seriesCount == 0) modalitiesInStudy(row.id, seriesCount);
            const std::string count = std::to_string(seriesCount);
            // A non-empty asked count must equal the computed one as text: "3" matches 3 series,
            // "03" never does.
            if (!pass.studyRelatedSeries->empty() && *pass.studyRelatedSeries != count) continue;
            row.elements.push_back({DCM_NumberOfStudyRelatedSeries, count});
        }
        if (pass.seriesRelatedInstances) {
            const std::string count = std::to_string(numSeriesInstances(row.id));
            if (!pass.seriesRelatedInstances->empty() && *pass.seriesRelatedInstances != count) continue;
            row.elements.push_back({DCM_NumberOfSeriesRelatedInstances, count});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> DcmSQLiteDatabase::Private::modalitiesInStudy(long long studyId,
                                                                       int& seriesCount)
{
    seriesCount = 0;
    std::set<std::string> modalities;
    auto select = statements.query("SELECT Modality FROM series WHERE referenceId = :refId");
    select->bind(":refId", studyId);
    while (select->next()) {
        for (int column = 0; column < select->column_count(); ++column) {
            // Counts once per column; the statement selects one column, so once per series row.
            ++seriesCount;
            modalities.insert(select->column_text(column));
        }
    }
    return std::vector<std::string>(modalities.begin(), modalities.end());
}

int DcmSQLiteDatabase::Private::numSeriesInstances(long long seriesId)
{
    int instances = 0;
    // Counts the rows by stepping through them.
    auto select = statements.query("SELECT SOPInstanceUID FROM image WHERE referenceId = :refId");
    select->bind(":refId", seriesId);
    while (select->next()) ++instances;
    return instances;
}
