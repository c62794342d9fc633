#pragma once

// A thin C++ layer over SQLite's C API: one owned connection, prepared
// statements with named parameters, and an immediate transaction. Every
// failure is raised as sqlite3pp::database_error carrying SQLite's message.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace sqlite3pp {

class database;

class database_error : public std::runtime_error {
public:
    explicit database_error(const char* message);
    // The connection's last error message becomes the text.
    explicit database_error(const database& db);
};

class database {
public:
    // Opens the file with sqlite3_open_v2; raises "can't connect database" when that fails.
    database(const char* filename, int flags, const char* vfs = nullptr);
    ~database();
    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // Runs SQL without parameters or results (schema statements); returns SQLite's code.
    int execute(const char* sql);
    // How long a statement waits for another connection's lock before failing; the
    // wait also ends once giveUp (when given) returns true.
    void set_busy_timeout(std::chrono::milliseconds timeout, std::function<bool()> giveUp = {});
    long long last_insert_rowid() const;
    const char* error_msg() const;
    sqlite3* handle() const { return db_; }

private:
    static int onBusy(void* self, int attempts);

    sqlite3* db_ = nullptr;
    std::chrono::milliseconds busyTimeout_{0};
    std::function<bool()> giveUp_;
    std::chrono::steady_clock::time_point busySince_;
};

// One prepared statement; the SQL text is compiled once and may run many times.
class statement {
public:
    statement(database& db, const std::string& sql);
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Named parameters (":name"); the value is copied by SQLite.
    void bind(const char* name, const std::string& value);
    void bind(const char* name, long long value);

    // Makes the statement ready to run again: releases its locks and clears its parameters.
    void reset();

protected:
    // SQLITE_ROW or SQLITE_DONE; any other result raises database_error.
    int step();

    database& db_;
    sqlite3_stmt* stmt_ = nullptr;

private:
    int parameterIndex(const char* name);
};

// A statement run for its effect (INSERT).
class command : public statement {
public:
    using statement::statement;
    // Runs the statement once; raises database_error unless it completes.
    void execute();
};

// A statement that returns rows (SELECT).
class query : public statement {
public:
    using statement::statement;
    // Advances to the next row; false once every row has been read.
    bool next();
    int column_count() const;
    // The column's text; NULL reads as the empty text.
    std::string column_text(int column) const;
    long long column_int64(int column) const;
};

// A transaction begun on construction and rolled back on destruction unless committed.
// An immediate one holds the write lock from the start, so lookups and inserts in
// between cannot race with other connections; a deferred one that only reads takes
// the read lock once for all its statements and sees one state of the file.
class transaction {
public:
    enum class mode { deferred, immediate };

    transaction(database& db, mode begin);
    ~transaction();
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;

    void commit();

    // Immediate transactions of this process that hold a write lock now.
    static int writersInProcess() { return writers_; }

private:
    void end();

    static std::atomic<int> writers_;

    database& db_;
    bool immediate_;
    bool open_ = true;
};

}  // namespace sqlite3pp
