#pragma once

// Prepared statements of one connection, kept by SQL text so that a statement run
// once per parent row or per instance is compiled only once.

#include "sqlite3pp.h"

#include <map>
#include <memory>
#include <string>

namespace archive_index {

// Use of a cached statement; resetting it on release frees its read lock at once.
template <class Statement>
class StatementLease {
public:
    explicit StatementLease(Statement& statement) : statement_(statement) {}
    ~StatementLease() { statement_.reset(); }
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    Statement* operator->() const { return &statement_; }

private:
    Statement& statement_;
};

class StatementCache {
public:
    explicit StatementCache(sqlite3pp::database& db) : db_(db) {}

    StatementLease<sqlite3pp::query> query(const std::string& sql);
    StatementLease<sqlite3pp::command> command(const std::string& sql);

    // Drops every statement once many different texts have gathered (each key set of
    // a query has its own). Only call it while no lease is held.
    void trim();

private:
    sqlite3pp::database& db_;
    std::map<std::string, std::unique_ptr<sqlite3pp::query>> queries_;
    std::map<std::string, std::unique_ptr<sqlite3pp::command>> commands_;
};

}  // namespace archive_index
