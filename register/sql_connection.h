#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One connection to the database behind the register, SQLite or PostgreSQL,
// through the engine's own client library. Statements are written once for
// both engines with "?" for every parameter; values always travel as
// parameters, never inside the statement text. Results come back as text
// (NULL as nullopt), which both engines give for every column type the
// register uses.
//
// A connection is used by one thread at a time. None of the calls shows a
// message; a failure returns 0 with the engine's own error text in error.

namespace lumbra {

enum class SqlEngine { kSqlite, kPostgres };

// A text value holds no NUL: PostgreSQL's texts cannot, and a NUL that
// libpq met would end the value there. Both engines drop it alone
// (WithoutNul), so that a value from a file reads the same on either.
using SqlValue = std::variant<std::nullptr_t, int64_t, std::string>;

inline std::string WithoutNul(std::string text) {
    std::erase(text, '\0');
    return text;
}
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

class ISqlConnection {
  public:
    virtual ~ISqlConnection() = default;

    virtual SqlEngine Engine() const = 0;

    // Whether the connection still reaches its database: a server that
    // ended the session (a restart, an administrator, an idle timeout) is
    // seen here, before anything is written, and not half way through. A
    // SQLite file is always reached.
    virtual bool IsAlive() = 0;

    // Runs one statement; pRows, when given, receives its rows.
    virtual int Run(std::string_view sql, const std::vector<SqlValue>& params, SqlRows* pRows,
                    std::string& error) = 0;

    // Starts a transaction that will write: SQLite takes its write lock at
    // once (so two writers queue instead of failing half way), PostgreSQL
    // begins an ordinary transaction.
    virtual int BeginWrite(std::string& error) = 0;
    int Commit(std::string& error) { return Run("COMMIT", {}, nullptr, error); }
    // Ends a failed transaction; its own failure has nothing left to undo.
    void Rollback() {
        std::string ignored;
        Run("ROLLBACK", {}, nullptr, ignored);
    }
};

// Opens (and creates, with its folder) the SQLite file at path. Waits up to
// a minute for another process's write lock instead of failing at once.
std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path, std::string& error);

// Connects to a PostgreSQL server with a libpq connection string
// ("host=/tmp/x dbname=lumbra" or "postgresql://..."). The error text never
// holds the connection string itself, so a password in it is not shown. A
// string that names no connect_timeout (nor PGCONNECT_TIMEOUT in the
// environment) waits kPostgresConnectTimeoutSeconds (postgres_conninfo.h) for
// the server.
std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& connection, std::string& error);

// The connection string without its password, for messages: "host=... port=...
// dbname=... user=...".
std::string RedactedConnection(const std::string& connection);

}  // namespace lumbra
