#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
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
// A double travels as the shortest text that reads back as the same number
// (SqlNumberText), and comes back so from both engines.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

inline std::string SqlNumberText(double value) {
    char text[32];
    auto [pEnd, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? pEnd : text);
}

inline std::string WithoutNul(std::string text) {
    std::erase(text, '\0');
    return text;
}
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

// One row of an answer as ISqlConnection::ForEachRow hands it over, read in
// place: valid only within the call it is given to.
class ISqlRowView {
  public:
    virtual ~ISqlRowView() = default;
    virtual bool IsNull(size_t nColumn) const = 0;
    // The column as text (empty for NULL), as Run gives it; the text of a
    // double lasts until the next call.
    virtual std::string_view Text(size_t nColumn) const = 0;
    // As ColumnNumber and ColumnDouble read a row of Run.
    virtual int64_t Number(size_t nColumn) const = 0;
    virtual std::optional<double> Double(size_t nColumn) const = 0;
};
// Returns false to stop the answer.
using SqlRowSink = std::function<bool(const ISqlRowView& row)>;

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

    // Runs one statement and hands its rows to sink one at a time; returns 1
    // also when sink stopped them. SQLite reads each row as the statement
    // steps to it, so that an answer of any length is never held; this
    // default, for an engine whose client takes in the whole answer, goes
    // through Run. The sink runs no statement on this connection.
    virtual int ForEachRow(std::string_view sql, const std::vector<SqlValue>& params,
                           const SqlRowSink& sink, std::string& error);

    // Inserts rows into the columns of table (a list as in an INSERT,
    // nColumns of them), values holding the rows one after the other. A
    // server takes them as one stream (PostgreSQL's COPY), without a round
    // trip per row; this default, for an engine in the process, runs
    // INSERTs of many rows each.
    virtual int InsertRows(std::string_view table, std::string_view columns, size_t nColumns,
                           const std::vector<SqlValue>& values, std::string& error);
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

// A transaction that writes, begun when the guard is made and rolled back
// when it goes unless Commit succeeded: every return of a failed step
// leaves the register as it was.
class CWriteTransaction {
  public:
    // Begins (BeginWrite); Begun says whether it could, with the reason in
    // error when not.
    CWriteTransaction(ISqlConnection& connection, std::string& error)
        : m_Connection(connection), m_bOpen(connection.BeginWrite(error) != 0) {}
    ~CWriteTransaction() {
        if (m_bOpen) {
            m_Connection.Rollback();
        }
    }
    CWriteTransaction(const CWriteTransaction&) = delete;
    CWriteTransaction& operator=(const CWriteTransaction&) = delete;

    bool Begun() const { return m_bOpen; }
    // Commits; a commit that fails leaves the transaction to be rolled back.
    int Commit(std::string& error) {
        if (!m_Connection.Commit(error)) {
            return 0;
        }
        m_bOpen = false;
        return 1;
    }

  private:
    ISqlConnection& m_Connection;
    bool m_bOpen;
};

// The columns of a SELECT are named by an enum class of its own, declared
// beside the statement's column list, in the list's order and ending in
// kCount; ColumnCount(list) == kCount is asserted there, so that a column
// added to one and not the other does not compile.
constexpr size_t ColumnCount(std::string_view list) {
    size_t n = 1;
    for (char c : list) {
        n += c == ',' ? 1 : 0;
    }
    return n;
}
// A column of a row as text (empty for NULL) and as a number (0 for NULL).
template <class Column>
std::string ColumnText(const SqlRow& row, Column column) {
    return row[size_t(column)].value_or("");
}
template <class Column>
int64_t ColumnNumber(const SqlRow& row, Column column) {
    const std::optional<std::string>& value = row[size_t(column)];
    return value ? std::strtoll(value->c_str(), nullptr, 10) : 0;
}
// A column as a double; nullopt for NULL or a text that is no number.
template <class Column>
std::optional<double> ColumnDouble(const SqlRow& row, Column column) {
    const std::optional<std::string>& value = row[size_t(column)];
    double number = 0.0;
    if (!value ||
        std::from_chars(value->data(), value->data() + value->size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}
template <class Column>
bool ColumnIsNull(const SqlRow& row, Column column) {
    return !row[size_t(column)];
}

// A row of Run's answer as ForEachRow's sink reads it.
class CStoredRowView : public ISqlRowView {
  public:
    explicit CStoredRowView(const SqlRow& row) : m_Row(row) {}
    bool IsNull(size_t nColumn) const override { return ColumnIsNull(m_Row, nColumn); }
    std::string_view Text(size_t nColumn) const override {
        return m_Row[nColumn] ? std::string_view(*m_Row[nColumn]) : std::string_view();
    }
    int64_t Number(size_t nColumn) const override { return ColumnNumber(m_Row, nColumn); }
    std::optional<double> Double(size_t nColumn) const override {
        return ColumnDouble(m_Row, nColumn);
    }

  private:
    const SqlRow& m_Row;
};

inline int ISqlConnection::ForEachRow(std::string_view sql, const std::vector<SqlValue>& params,
                                      const SqlRowSink& sink, std::string& error) {
    SqlRows rows;
    if (!Run(sql, params, &rows, error)) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        if (!sink(CStoredRowView(row))) {
            break;
        }
    }
    return 1;
}

inline int ISqlConnection::InsertRows(std::string_view table, std::string_view columns,
                                      size_t nColumns, const std::vector<SqlValue>& values,
                                      std::string& error) {
    // Within the fewest parameters an engine takes in one statement.
    const size_t nRowsEach = std::max<size_t>(1, 999 / std::max<size_t>(1, nColumns));
    const size_t nRows = nColumns == 0 ? 0 : values.size() / nColumns;
    for (size_t from = 0; from < nRows; from += nRowsEach) {
        const size_t to = std::min(nRows, from + nRowsEach);
        std::string sql =
            "INSERT INTO " + std::string(table) + " (" + std::string(columns) + ") VALUES ";
        std::string row = "(?";
        for (size_t c = 1; c < nColumns; ++c) {
            row += ", ?";
        }
        row += ")";
        for (size_t r = from; r < to; ++r) {
            sql += r == from ? row : ", " + row;
        }
        const std::vector<SqlValue> params(values.begin() + ptrdiff_t(from * nColumns),
                                           values.begin() + ptrdiff_t(to * nColumns));
        if (!Run(sql, params, nullptr, error)) {
            return 0;
        }
    }
    return 1;
}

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
