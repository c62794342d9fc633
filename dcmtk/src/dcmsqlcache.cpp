/*
 * Keeps prepared statements in maps keyed by their exact SQL text and hands each out wrapped in a
 * lease that resets it when released. A lease refers to the map's object, so it stays usable only
 * until trim empties the maps.
 */
#include "dcmsqlcache.h"

namespace archive_index {
namespace {

constexpr size_t maxCachedStatements = 64;

template <class Statement>
Statement& cached(std::map<std::string, std::unique_ptr<Statement>>& statements,
                  sqlite3pp::database& db, const std::string& sql)
{
    auto found = statements.find(sql);
    if (found == statements.end()) {
        // Text not seen before is prepared here and stays cached until trim, so any other spelling
        // of the same SQL makes a separate entry.
        found = statements.emplace(sql, std::make_unique<Statement>(db, sql)).first;
    }
    return *found->second;
}

}  // namespace

StatementLease<sqlite3pp::query> StatementCache::query(const std::string& sql)
{
    return StatementLease<sqlite3pp::query>(cached(queries_, db_, sql));
}

StatementLease<sqlite3pp::command> StatementCache::command(const std::string& sql)
{
    return StatementLease<sqlite3pp::command>(cached(commands_, db_, sql));
}

void StatementCache::trim()
{
    // Clears all entries at once, not the oldest ones, and only once the two maps together hold
    // more than 64 statements.
    if (queries_.size() + commands_.size() <= maxCachedStatements) return;
    queries_.clear();
    commands_.clear();
}

}  // namespace archive_index
