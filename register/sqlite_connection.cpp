/*
 * Implements ISqlConnection over one SQLite file. Run and ForEachRow both go through Step, which
 * takes a prepared statement from the cache, binds the parameters, steps through the rows and
 * leaves the statement reset for its next use; Run copies the rows out, while ForEachRow shows
 * them in place. OpenSqlite checks that the files can be written, opens the database, sets the
 * busy wait and only then switches to the write-ahead log, trying again as long as m_nLastResult
 * says the file is busy.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "register/sql_connection.h"

namespace lumbra {

namespace {

constexpr int kBusyWaitMs = 60 * 1000;

class CSqliteConnection : public ISqlConnection {
  public:
    explicit CSqliteConnection(sqlite3* pDb) : m_pDb(pDb) {}
    ~CSqliteConnection() override {
        // sqlite3_close refuses to close while a statement is still unfinalized, so the statements
        // go first.
        for (auto& [sql, pStatement] : m_Statements) {
            sqlite3_finalize(pStatement);
        }
        sqlite3_close(m_pDb);
    }

    SqlEngine Engine() const override { return SqlEngine::kSqlite; }
    bool IsAlive() override { return true; }

    int Run(std::string_view sql, const std::vector<SqlValue>& params, SqlRows* pRows,
            std::string& error) override {
        return Step(
            sql, params,
            [pRows](sqlite3_stmt* pStatement) {
                if (pRows != nullptr) {
                    pRows->push_back(Row(pStatement));
                }
                return true;
            },
            error);
    }

    int ForEachRow(std::string_view sql, const std::vector<SqlValue>& params,
                   const SqlRowSink& sink, std::string& error) override {
        return Step(
            sql, params,
            [&sink](sqlite3_stmt* pStatement) { return sink(CSteppedRow(pStatement)); }, error);
    }

    int BeginWrite(std::string& error) override {
        return Run("BEGIN IMMEDIATE", {}, nullptr, error);
    }

    // Switching to the write-ahead log takes the file for a moment, and
    // SQLite answers a second program doing the same at that moment with
    // "busy" at once, past its busy wait: so it is tried again here for as
    // long.
    int UseWriteAheadLog(std::string& error) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
        while (!Run("PRAGMA journal_mode=WAL", {}, nullptr, error)) {
            // Only busy and locked are tried again; anything else fails at once. The deadline is
            // looked at after a failed try, so there is at least one try.
            if ((m_nLastResult != SQLITE_BUSY && m_nLastResult != SQLITE_LOCKED) ||
                std::chrono::steady_clock::now() > until) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 1;
    }

  private:
    // The row a statement stepped to, read in place.
    class CSteppedRow : public ISqlRowView {
      public:
        explicit CSteppedRow(sqlite3_stmt* pStatement) : m_pStatement(pStatement) {}
        bool IsNull(size_t n) const override { return Type(n) == SQLITE_NULL; }
        std::string_view Text(size_t n) const override {
            // A double goes through SqlNumberText as in Row, so both ways of reading give the same
            // text. m_Number holds it because the returned view needs something to point into.
            if (Type(n) == SQLITE_FLOAT) {
                m_Number = SqlNumberText(sqlite3_column_double(m_pStatement, int(n)));
                return m_Number;
            }
            const auto* p =
                reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, int(n)));
            return p == nullptr
                       ? std::string_view()
                       : std::string_view(p, size_t(sqlite3_column_bytes(m_pStatement, int(n))));
        }
        int64_t Number(size_t n) const override {
            return sqlite3_column_int64(m_pStatement, int(n));
        }
        std::optional<double> Double(size_t n) const override {
            // Taken once before Text, because reading a column as text can convert it.
            const int nType = Type(n);
            if (nType == SQLITE_FLOAT || nType == SQLITE_INTEGER) {
                return sqlite3_column_double(m_pStatement, int(n));
            }
            // Text is read as far as it forms a number: "1.5 mm" gives 1.5, "mm" gives nullopt.
            const std::string_view text = Text(n);
            double number = 0.0;
            if (nType == SQLITE_NULL ||
                std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) {
                return std::nullopt;
            }
            return number;
        }

      private:
        int Type(size_t n) const { return sqlite3_column_type(m_pStatement, int(n)); }
        sqlite3_stmt* m_pStatement;
        mutable std::string m_Number;
    };

    // Runs a statement, handing each row to onRow until it returns false.
    int Step(std::string_view sql, const std::vector<SqlValue>& params,
             const std::function<bool(sqlite3_stmt*)>& onRow, std::string& error) {
        sqlite3_stmt* pStatement = Prepared(sql, error);
        if (pStatement == nullptr) {
            return 0;
        }
        int nResult = Bind(pStatement, params);
        while (nResult == SQLITE_OK || nResult == SQLITE_ROW) {
            nResult = sqlite3_step(pStatement);
            // A row handler that has seen enough turns the result into SQLITE_DONE, which ends the
            // loop and counts as success.
            if (nResult == SQLITE_ROW && !onRow(pStatement)) {
                nResult = SQLITE_DONE;
            }
        }
        m_nLastResult = nResult;
        if (nResult != SQLITE_DONE) {
            // Read before the reset below, while the message still belongs to this statement.
            error = sqlite3_errmsg(m_pDb);
        }
        // The statement stays in the cache, so it must not keep its place in the answer: a read
        // stopped early would hold its lock, and new values cannot be bound before the reset.
        // Clearing drops the old values, so that a parameter left out next time is NULL.
        sqlite3_reset(pStatement);
        sqlite3_clear_bindings(pStatement);
        return nResult == SQLITE_DONE ? 1 : 0;
    }

    // Statements are kept by their exact text until the connection closes. InsertRows gains by it:
    // 250 rows of 10 columns go 99 at a time (999 / 10), as 99, 99 and 52 rows, so three runs need
    // two prepared statements. Each distinct text adds an entry, so values belong in parameters.
    sqlite3_stmt* Prepared(std::string_view sql, std::string& error) {
        std::string key(sql);
        auto found = m_Statements.find(key);
        if (found != m_Statements.end()) {
            return found->second;
        }
        sqlite3_stmt* pStatement = nullptr;
        m_nLastResult =
            sqlite3_prepare_v2(m_pDb, key.c_str(), int(key.size()), &pStatement, nullptr);
        if (m_nLastResult != SQLITE_OK) {
            error = sqlite3_errmsg(m_pDb);
            return nullptr;
        }
        m_Statements.emplace(std::move(key), pStatement);
        return pStatement;
    }

    static int Bind(sqlite3_stmt* pStatement, const std::vector<SqlValue>& params) {
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite counts parameters from 1, so params[0] goes to the first "?".
            int nAt = int(i) + 1;
            int nResult = SQLITE_OK;
            if (const auto* pNumber = std::get_if<int64_t>(&params[i])) {
                nResult = sqlite3_bind_int64(pStatement, nAt, *pNumber);
            } else if (const auto* pDouble = std::get_if<double>(&params[i])) {
                nResult = sqlite3_bind_double(pStatement, nAt, *pDouble);
            } else if (const auto* pText = std::get_if<std::string>(&params[i])) {
                const std::string withoutNul =
                    pText->find('\0') == std::string::npos ? std::string() : WithoutNul(*pText);
                const std::string& text = withoutNul.empty() ? *pText : withoutNul;
                // SQLITE_TRANSIENT makes SQLite copy the text at once; withoutNul is gone before
                // the statement is stepped.
                nResult = sqlite3_bind_text(pStatement, nAt, text.data(), int(text.size()),
                                            SQLITE_TRANSIENT);
            } else {
                nResult = sqlite3_bind_null(pStatement, nAt);
            }
            if (nResult != SQLITE_OK) {
                return nResult;
            }
        }
        return SQLITE_OK;
    }

    static SqlRow Row(sqlite3_stmt* pStatement) {
        SqlRow row;
        int n = sqlite3_column_count(pStatement);
        for (int i = 0; i < n; ++i) {
            const int nType = sqlite3_column_type(pStatement, i);
            if (nType == SQLITE_NULL) {
                row.emplace_back();
            } else if (nType == SQLITE_FLOAT) {
                // SQLite's own text of a double keeps 15 digits only.
                row.emplace_back(SqlNumberText(sqlite3_column_double(pStatement, i)));
            } else {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, i));
                row.emplace_back(std::string(p, size_t(sqlite3_column_bytes(pStatement, i))));
            }
        }
        return row;
    }

    sqlite3* m_pDb;
    // Also the code of a failed prepare or binding; UseWriteAheadLog reads it to tell a busy file
    // from other failures.
    int m_nLastResult = SQLITE_OK;  // of the last statement's last step
    std::unordered_map<std::string, sqlite3_stmt*> m_Statements;
};

}  // namespace

std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path, std::string& error) {
    // SQLite opens a register it may not write read-only without a word
    // (every correction would then miss the register), and gives its
    // shared-memory file the register's mode, which breaks every later open
    // once the mode is restored. So the register and its two companions must
    // take a write before SQLite sees them.
    for (const char* pSuffix : {"", "-wal", "-shm"}) {
        std::string file = path + pSuffix;
        // Opened without O_CREAT: a file not there yet passes (ENOENT) and is left for SQLite to
        // make.
        int fd = open(file.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) {
            // A companion is named in front, as in "x.db-wal: cannot be written: ..."; for the
            // register itself the text starts with "cannot be written".
            error = (pSuffix[0] == '\0' ? std::string() : file + ": ") +
                    "cannot be written: " + std::strerror(errno);
            return nullptr;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    sqlite3* pDb = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection and so relies on the rule
    // that one thread at a time uses it.
    if (sqlite3_open_v2(path.c_str(), &pDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the message and has to be
        // closed; with none, sqlite3_close does nothing.
        error = pDb != nullptr ? sqlite3_errmsg(pDb) : "out of memory";
        sqlite3_close(pDb);
        return nullptr;
    }
    if (sqlite3_db_readonly(pDb, "main") == 1) {
        error = path + " cannot be written: " + std::strerror(EROFS);
        sqlite3_close(pDb);
        return nullptr;
    }
    // Set before the first statement, so that the switch to the write-ahead log waits for locks
    // too.
    sqlite3_busy_timeout(pDb, kBusyWaitMs);
    // From here the object owns the handle, and a failed return below closes it by destroying the
    // object.
    auto connection = std::make_unique<CSqliteConnection>(pDb);
    // Readers do not wait for the writer and the writer not for readers; a
    // committed transaction survives a crash of the program.
    if (!connection->UseWriteAheadLog(error) ||
        !connection->Run("PRAGMA synchronous=NORMAL", {}, nullptr, error)) {
        return nullptr;
    }
    return connection;
}

}  // namespace lumbra
