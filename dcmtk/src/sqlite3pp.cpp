/*
 * Wraps SQLite's C API in owning classes: database holds one connection handle, statement and its
 * command and query subclasses compile SQL once on that connection and step it, and transaction
 * brackets statements with BEGIN and COMMIT or ROLLBACK. Each failure becomes database_error,
 * whose text is read from the connection when the exception is built, before a later call can
 * replace it. Statements and transactions keep a reference to their database, so the database must
 * outlive them. A process-wide atomic counts the immediate transactions that are open.
 */
#include "sqlite3pp.h"

#include <thread>

namespace sqlite3pp {

database_error::database_error(const char* message) : std::runtime_error(message) {}

// The message is copied into the exception at once, because the pointer sqlite3_errmsg returns is
// only valid until the next call on the connection.
database_error::database_error(const database& db) : std::runtime_error(db.error_msg()) {}

database::database(const char* filename, int flags, const char* vfs)
{
    if (sqlite3_open_v2(filename, &db_, flags, vfs) != SQLITE_OK) {
        // A failed open may still allocate a handle that must be released.
        sqlite3_close(db_);
        db_ = nullptr;
        // The constructor throws, so no destructor runs; that is why the handle was closed just
        // above.
        throw database_error("can't connect database");
    }
}

database::~database()
{
    // sqlite3_close returns SQLITE_BUSY while statements on the connection remain unfinalized, so
    // every statement must be destroyed before its database.
    sqlite3_close(db_);
}

int database::execute(const char* sql)
{
    // No callback and no error-text out-parameter: callers check the returned code and read
    // error_msg, as transaction does.
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

void database::set_busy_timeout(std::chrono::milliseconds timeout, std::function<bool()> giveUp)
{
    busyTimeout_ = timeout;
    giveUp_ = std::move(giveUp);
    // A busy handler replaces any busy timeout set on the connection. The handler's context is
    // this object, so the database must keep one address while the connection lives; copying is
    // deleted.
    sqlite3_busy_handler(db_, &database::onBusy, this);
}

// SQLite's own timeout handler backs off to 100 ms between attempts, so a waiting
// connection rarely finds the lock free while others write back to back and can
// starve until it gives up; retrying every millisecond keeps the writers' turns fair.
int database::onBusy(void* self, int attempts)
{
    auto* db = static_cast<database*>(self);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts attempts from zero for each new wait, so the first call marks when this wait
    // began. With a timeout of 300 ms, a lock still held 300 ms after that first call ends the
    // wait.
    if (attempts == 0) db->busySince_ = now;
    // Returning 0 makes the statement fail with SQLITE_BUSY. giveUp is asked on every retry, so it
    // is checked about once per millisecond of waiting.
    if (now - db->busySince_ >= db->busyTimeout_ || (db->giveUp_ && db->giveUp_())) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

long long database::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(db_);
}

const char* database::error_msg() const
{
    // Covers the null handle that a failed open leaves behind.
    return db_ != nullptr ? sqlite3_errmsg(db_) : "no database connection";
}

statement::statement(database& db, const std::string& sql) : db_(db)
{
    // Passing the byte length spares SQLite a scan for the terminator. Only the first statement in
    // the text is compiled, and any tail is ignored.
    if (sqlite3_prepare_v2(db_.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_,
                           nullptr) != SQLITE_OK) {
        throw database_error(db_);
    }
}

statement::~statement()
{
    sqlite3_finalize(stmt_);
}

int statement::parameterIndex(const char* name)
{
    return sqlite3_bind_parameter_index(stmt_, name);
}

void statement::bind(const char* name, const std::string& value)
{
    // An unknown name gives index 0, which SQLite rejects with SQLITE_RANGE, so a misspelled
    // parameter raises instead of being skipped silently.
    if (sqlite3_bind_text(stmt_, parameterIndex(name), value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        throw database_error(db_);
    }
}

void statement::bind(const char* name, long long value)
{
    if (sqlite3_bind_int64(stmt_, parameterIndex(name), value) != SQLITE_OK) {
        throw database_error(db_);
    }
}

void statement::reset()
{
    // The result repeats the last step's error, which was already raised.
    sqlite3_reset(stmt_);
    // Every parameter becomes NULL again, so a value from the previous run cannot carry over into
    // the next one.
    sqlite3_clear_bindings(stmt_);
}

int statement::step()
{
    const int rc = sqlite3_step(stmt_);
    // SQLITE_BUSY, once the busy handler gives up, arrives here as database_error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw database_error(db_);
    return rc;
}

void command::execute()
{
    // A SELECT run through command would return SQLITE_ROW and be rejected here.
    if (step() != SQLITE_DONE) throw database_error("statement returned rows where none were expected");
}

bool query::next()
{
    return step() == SQLITE_ROW;
}

int query::column_count() const
{
    return sqlite3_column_count(stmt_);
}

std::string query::column_text(int column) const
{
    const auto* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return std::string();
    // sqlite3_column_bytes is called after sqlite3_column_text, so the length counts the text form
    // just produced.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

long long query::column_int64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::atomic<int> transaction::writers_{0};

transaction::transaction(database& db, mode begin) : db_(db), immediate_(begin == mode::immediate)
{
    if (db_.execute(immediate_ ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED") != SQLITE_OK) {
        throw database_error(db_);
    }
    // The counter goes up only after BEGIN IMMEDIATE succeeds, so it counts transactions that
    // actually hold the write lock. A failed begin throws before reaching it.
    if (immediate_) ++writers_;
}

transaction::~transaction()
{
    // After commit the transaction has already ended, so destroying it does nothing.
    if (!open_) return;
    // The rollback's result is ignored because a destructor must not throw.
    db_.execute("ROLLBACK");
    end();
}

void transaction::commit()
{
    // If COMMIT fails, end is skipped and the transaction stays open, so its destructor still
    // rolls back and lowers the counter.
    if (db_.execute("COMMIT") != SQLITE_OK) throw database_error(db_);
    end();
}

void transaction::end()
{
    open_ = false;
    if (immediate_) --writers_;
}

}  // namespace sqlite3pp
