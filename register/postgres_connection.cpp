/*
 * Runs SQL on a PostgreSQL server through libpq, whose functions are reached by the table that
 * Pq() returns. OpenPostgres loads the library, checks the connection string, connects and hands
 * out a CPostgresConnection, which owns the session until it is destroyed. Its Run sends single
 * statements, those with parameters through Prepared, and its InsertRows sends many rows as one
 * COPY stream. A failure comes back as 0 or a null pointer, with the reason in error. LoadPq must
 * have succeeded before anything here calls Pq(), and both OpenPostgres and RedactedConnection see
 * to that first.
 */
#include <libpq-fe.h>

#include <cstdlib>
#include <unordered_map>

#include "register/postgres_conninfo.h"
#include "register/pq_library.h"
#include "register/sql_connection.h"

namespace lumbra {

namespace {

// "?" to "$1", "$2", ... outside quoted texts and names.
std::string NumberedParameters(std::string_view sql) {
    // Copies character by character and remembers which quote is open. "a = ? AND b = '?' AND c =
    // ?" becomes "a = $1 AND b = '?' AND c = $2". A doubled quote inside a text closes it and
    // opens it again at once, so what follows still counts as quoted.
    std::string out;
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote != 0) {
            // Only the character that opened the quoted part closes it: a double quote inside a
            // '...' text changes nothing.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

std::string WithoutTrailingSpace(std::string text) {
    // libpq ends its messages with a newline, which would break the line the message is shown in.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The message belongs to the connection, not to a result, and the next libpq call on the
// connection may replace it, so it is fetched right after the failure.
std::string ErrorText(PGconn* pConnection) {
    return WithoutTrailingSpace(Pq().PQerrorMessage(pConnection));
}

// libpq's reason why it cannot read a connection string quotes the part it
// stumbled on, which may be the password or the whole string. Every quoted
// part longer than one character ("=" and "]" name what is missing) is masked.
std::string MaskedQuotes(const std::string& reason) {
    // Works through the reason one pair of quotes at a time: the text before the pair is copied,
    // then the pair itself or its mask. The reason missing "=" after "abc" keeps "=" and gets
    // "***" in place of "abc".
    std::string out;
    std::size_t i = 0;
    while (i < reason.size()) {
        const std::size_t open = reason.find('"', i);
        const std::size_t close = open == std::string::npos ? open : reason.find('"', open + 1);
        if (close == std::string::npos) {
            out += reason.substr(i);
            break;
        }
        out += reason.substr(i, open - i);
        // close - open - 1 is the length between the quotes: 1 for "=", which stays, and 3 for
        // "abc", which is masked.
        out += close - open - 1 <= 1 ? reason.substr(open, close - open + 1) : "\"***\"";
        i = close + 1;
    }
    return out;
}

// One value as COPY's text format writes it: \N for NULL, and in a text
// the backslash and the characters that end a value or a row escaped.
void AppendCopyValue(std::string& out, const SqlValue& value) {
    // NULL is the bare \N. A text that happens to hold the same two characters has its backslash
    // doubled below, so the server reads it as text.
    if (std::holds_alternative<std::nullptr_t>(value)) {
        out += "\\N";
    } else if (const auto* pNumber = std::get_if<int64_t>(&value)) {
        out += std::to_string(*pNumber);
    } else if (const auto* pDouble = std::get_if<double>(&value)) {
        out += SqlNumberText(*pDouble);
    } else {
        for (char c : std::get<std::string>(value)) {
            switch (c) {
                case '\0':
                    break;  // as a parameter loses it (WithoutNul)
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += c;
            }
        }
    }
}

// One session with the server. It owns the PGconn and remembers the names of the statements
// prepared on it; as the server keeps prepared statements per session, the map must live and die
// with the connection.
class CPostgresConnection : public ISqlConnection {
  public:
    explicit CPostgresConnection(PGconn* pConnection) : m_pConnection(pConnection) {}
    ~CPostgresConnection() override { Pq().PQfinish(m_pConnection); }

    SqlEngine Engine() const override { return SqlEngine::kPostgres; }

    bool IsAlive() override {
        // libpq sees a session the server has ended only when a call fails:
        // an empty statement is the cheapest call there is.
        if (Pq().PQstatus(m_pConnection) != CONNECTION_OK) {
            return false;
        }
        // The empty statement answers PGRES_EMPTY_QUERY when the server is there. The status is
        // asked again afterwards, because it is this call that lets libpq notice a lost session.
        PGresult* pResult = Pq().PQexec(m_pConnection, "");
        bool bAlive = Pq().PQresultStatus(pResult) == PGRES_EMPTY_QUERY;
        Pq().PQclear(pResult);
        return bAlive && Pq().PQstatus(m_pConnection) == CONNECTION_OK;
    }

    int Run(std::string_view sql, const std::vector<SqlValue>& params, SqlRows* pRows,
            std::string& error) override {
        // values points into texts or into params, so texts gets its full size at the start and is
        // never resized: growing it would move the strings and leave the pointers dangling. A
        // value that matches none of the branches below keeps its null pointer, which libpq sends
        // as NULL.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            if (const auto* pNumber = std::get_if<int64_t>(&params[i])) {
                texts[i] = std::to_string(*pNumber);
                values[i] = texts[i].c_str();
            } else if (const auto* pDouble = std::get_if<double>(&params[i])) {
                texts[i] = SqlNumberText(*pDouble);
                values[i] = texts[i].c_str();
            } else if (const auto* pText = std::get_if<std::string>(&params[i])) {
                if (pText->find('\0') == std::string::npos) {
                    values[i] = pText->c_str();
                } else {
                    // libpq takes a text parameter as a C string and would cut it at the first
                    // NUL, losing the rest; the copy without NULs keeps what follows.
                    texts[i] = WithoutNul(*pText);
                    values[i] = texts[i].c_str();
                }
            }
        }
        // A statement with parameters is prepared once per connection; one
        // without (the transaction commands, the schema) runs as it is.
        PGresult* pResult = nullptr;
        // PQexecParams accepts only one command per call, even with no parameters, so sql must not
        // hold several commands separated by semicolons. The string copy supplies the terminating
        // NUL that a string_view need not have.
        if (params.empty()) {
            pResult = Pq().PQexecParams(m_pConnection, std::string(sql).c_str(), 0, nullptr,
                                        nullptr, nullptr, nullptr, 0);
        } else {
            std::string name;
            // Prepared has already set error, and there is no result to clear yet.
            if (!Prepared(sql, name, error)) {
                return 0;
            }
            pResult = Pq().PQexecPrepared(m_pConnection, name.c_str(), int(values.size()),
                                          values.data(), nullptr, nullptr, 0);
        }
        ExecStatusType status = Pq().PQresultStatus(pResult);
        // A command without rows ends in PGRES_COMMAND_OK, a query in PGRES_TUPLES_OK, even when
        // it finds nothing.
        bool bDone = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!bDone) {
            error = ErrorText(m_pConnection);
        } else if (pRows != nullptr && status == PGRES_TUPLES_OK) {
            int nRows = Pq().PQntuples(pResult);
            int nColumns = Pq().PQnfields(pResult);
            for (int r = 0; r < nRows; ++r) {
                SqlRow row;
                for (int c = 0; c < nColumns; ++c) {
                    // PQgetvalue gives an empty string for NULL as well, so only PQgetisnull can
                    // tell the two apart. The other cells arrive as text whatever the column's
                    // type, since the calls above ask for the text format (the last argument, 0).
                    if (Pq().PQgetisnull(pResult, r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(std::string(Pq().PQgetvalue(pResult, r, c),
                                                     size_t(Pq().PQgetlength(pResult, r, c))));
                    }
                }
                // Rows are appended: what pRows held before the call stays.
                pRows->push_back(std::move(row));
            }
        }
        Pq().PQclear(pResult);
        return bDone ? 1 : 0;
    }

    int BeginWrite(std::string& error) override { return Run("BEGIN", {}, nullptr, error); }

    // values holds the rows end to end, nColumns values each, in the order of columns; its size
    // must be a multiple of nColumns, or the last row is left without its newline. All rows go in
    // one COPY, which is a single statement, so an error in one row keeps them all out.
    int InsertRows(std::string_view table, std::string_view columns, size_t nColumns,
                   const std::vector<SqlValue>& values, std::string& error) override {
        if (nColumns == 0 || values.empty()) {
            return 1;
        }
        std::string data;
        for (size_t i = 0; i < values.size(); ++i) {
            AppendCopyValue(data, values[i]);
            // With two columns, values 1 and 3 are followed by a tab and values 2 and 4 by a
            // newline, which makes two rows.
            data += (i + 1) % nColumns == 0 ? '\n' : '\t';
        }
        const std::string sql =
            "COPY " + std::string(table) + " (" + std::string(columns) + ") FROM STDIN";
        PGresult* pResult = Pq().PQexec(m_pConnection, sql.c_str());
        const bool bCopying = Pq().PQresultStatus(pResult) == PGRES_COPY_IN;
        Pq().PQclear(pResult);
        if (!bCopying) {
            error = ErrorText(m_pConnection);
            return 0;
        }
        // The stream is ended in any case, so that the connection leaves the
        // copy; the server's answer to it says whether the rows went in.
        const bool bSent = Pq().PQputCopyData(m_pConnection, data.data(), int(data.size())) == 1;
        if (!bSent) {
            error = ErrorText(m_pConnection);
        }
        // An error text in place of nullptr makes the server fail the COPY, so a stream that broke
        // off is not taken for a complete one.
        const bool bEnded =
            Pq().PQputCopyEnd(m_pConnection, bSent ? nullptr : "the rows could not be sent") == 1;
        bool bDone = bSent && bEnded;
        // Results are read until there are none left, as libpq accepts no new command before that.
        // Only the first failure sets error: bDone is false afterwards, and also from the start
        // when sending failed.
        while ((pResult = Pq().PQgetResult(m_pConnection)) != nullptr) {
            if (Pq().PQresultStatus(pResult) != PGRES_COMMAND_OK && bDone) {
                error = ErrorText(m_pConnection);
                bDone = false;
            }
            Pq().PQclear(pResult);
        }
        // Here bDone was false before the loop, so the loop set no reason.
        if (!bEnded && bSent) {
            error = ErrorText(m_pConnection);
        }
        return bDone ? 1 : 0;
    }

  private:
    // Prepared under a name of its own; the parameters' types are left to
    // the server.
    int Prepared(std::string_view sql, std::string& name, std::string& error) {
        // The key is the statement with its "?" as the caller wrote it; the numbered form is made
        // only when it is first prepared.
        std::string key(sql);
        auto found = m_Statements.find(key);
        if (found != m_Statements.end()) {
            name = found->second;
            return 1;
        }
        // Names count up with the map: after two statements the next is "s3". A failed statement
        // is not entered, so its name is used again for the next one.
        name = "s" + std::to_string(m_Statements.size() + 1);
        PGresult* pResult = Pq().PQprepare(m_pConnection, name.c_str(),
                                           NumberedParameters(sql).c_str(), 0, nullptr);
        bool bDone = Pq().PQresultStatus(pResult) == PGRES_COMMAND_OK;
        Pq().PQclear(pResult);
        if (!bDone) {
            error = ErrorText(m_pConnection);
            return 0;
        }
        m_Statements.emplace(std::move(key), name);
        return 1;
    }

    PGconn* m_pConnection;
    std::unordered_map<std::string, std::string> m_Statements;
};

}  // namespace

std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& connection, std::string& error) {
    if (LoadPq(error) == nullptr) {
        return nullptr;
    }
    // A string libpq cannot read never reaches PQconnectdb, whose message
    // would quote it.
    char* pParseError = nullptr;
    PQconninfoOption* pOptions = Pq().PQconninfoParse(connection.c_str(), &pParseError);
    // A null message beside null options means that libpq ran out of memory.
    if (pOptions == nullptr) {
        error = pParseError != nullptr ? MaskedQuotes(WithoutTrailingSpace(pParseError))
                                       : "out of memory";
        Pq().PQfreemem(pParseError);
        return nullptr;
    }
    Pq().PQconninfoFree(pOptions);
    // A time-out in the environment (PGCONNECT_TIMEOUT) is the user's own,
    // as one in the string is.
    const bool bTimeoutSet = std::getenv("PGCONNECT_TIMEOUT") != nullptr;
    PGconn* pConnection = Pq().PQconnectdb(
        (bTimeoutSet ? connection : WithDefaultConnectTimeout(connection)).c_str());
    if (pConnection == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    // libpq returns an object for a failed connection too; it carries the reason, so the text is
    // taken before PQfinish frees it.
    if (Pq().PQstatus(pConnection) != CONNECTION_OK) {
        error = ErrorText(pConnection);
        Pq().PQfinish(pConnection);
        return nullptr;
    }
    // The register's notices (an index that exists already) are no news.
    Pq().PQsetNoticeProcessor(
        pConnection, [](void*, const char*) {}, nullptr);
    // From here the object owns the connection, so the early return below closes it as well.
    auto result = std::make_unique<CPostgresConnection>(pConnection);
    // The register's texts are UTF-8, so the session must use it whatever the server or the
    // environment sets as default.
    if (!result->Run("SET client_encoding = 'UTF8'", {}, nullptr, error)) {
        return nullptr;
    }
    return result;
}

// The connection in a form fit to be shown: only the five options named below are let through, so
// a password or an option not listed is left out. "user=u password=p port=5432" gives "user=u
// port=5432". The parts follow the order of libpq's option list, not that of the string, and the
// text is empty when none of the five is set.
std::string RedactedConnection(const std::string& connection) {
    std::string loadError;
    if (LoadPq(loadError) == nullptr) {
        return "(a PostgreSQL server)";
    }
    char* pError = nullptr;
    PQconninfoOption* pOptions = Pq().PQconninfoParse(connection.c_str(), &pError);
    if (pOptions == nullptr) {
        Pq().PQfreemem(pError);
        return "(unreadable connection string)";
    }
    std::string text;
    for (PQconninfoOption* p = pOptions; p->keyword != nullptr; ++p) {
        std::string keyword = p->keyword;
        if (p->val == nullptr || *p->val == 0 ||
            (keyword != "host" && keyword != "hostaddr" && keyword != "port" &&
             keyword != "dbname" && keyword != "user")) {
            continue;
        }
        text += (text.empty() ? "" : " ") + keyword + "=" + p->val;
    }
    Pq().PQconninfoFree(pOptions);
    return text;
}

}  // namespace lumbra
