/*
 * Takes the rows of one archive out of a register, turns them into JSON lines and back, and loads
 * them into another register. CopySqliteRegister first copies the whole database and then takes
 * the rows from that copy, so that rows and copy agree; TakeRegisterRows reads them in one
 * transaction over a given connection. Values travel as text or null, and a value belongs to the
 * column at the same index. LoadRegisterRows goes through the tables in the snapshot's order, so
 * when ids change, protocols must come before the tables that refer to them by protocol_id.
 */
#include "backup/register_snapshot.h"

#include <sqlite3.h>

#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace lumbra {

namespace {

// The columns id and path with the prefix "e." give "e.id, e.path".
std::string Joined(const std::vector<std::string>& columns, const std::string& prefix) {
    std::string text;
    for (const std::string& column : columns) {
        text += (text.empty() ? "" : ", ") + prefix + column;
    }
    return text;
}

// The statement that reads the rows of one archive from a table.
std::string SelectOf(const std::string& table, const std::vector<std::string>& columns) {
    // The elements are selected by the archive of their protocol, hence the join; the prefix keeps
    // column names that both tables may have from being ambiguous.
    if (table == "protocol_elements") {
        return "SELECT " + Joined(columns, "e.") +
               " FROM protocol_elements e JOIN protocols p ON p.id = e.protocol_id"
               " WHERE p.archive = ? ORDER BY e.protocol_id, e.operation, e.slot";
    }
    // A fixed order makes the same rows give the same text each time. Tables that are not named
    // here must have an id column to sort by.
    return "SELECT " + Joined(columns, "") + " FROM " + table + " WHERE archive = ? ORDER BY " +
           (table == "archive_folders" || table == "protocols_gone" ? "path"
            : table == "journal_ends"                               ? "archive"
                                                                    : "id");
}

int TakeRows(ISqlConnection& connection, const std::string& archive, RegisterSnapshot& snapshot,
             std::string& error) {
    snapshot.m_Tables.clear();
    for (const char* pTable : kSnapshotTables) {
        TableRows table;
        table.m_Name = pTable;
        SqlRows names;
        // The columns are asked of the database, so a column added to a table is taken along
        // without a change here. Both queries keep the table's own column order.
        const std::string columns =
            connection.Engine() == SqlEngine::kSqlite
                ? "SELECT name FROM pragma_table_info(?) ORDER BY cid"
                : "SELECT column_name FROM information_schema.columns"
                  " WHERE table_schema = current_schema() AND table_name = ?"
                  " ORDER BY ordinal_position";
        if (!connection.Run(columns, {std::string(pTable)}, &names, error)) {
            return 0;
        }
        for (const SqlRow& name : names) {
            table.m_Columns.push_back(name[0].value_or(""));
        }
        // Asking for the columns of an unknown table is no error in either engine; it just gives
        // no rows.
        if (table.m_Columns.empty()) {
            error = std::string("the register has no table ") + pTable;
            return 0;
        }
        // Selecting by the list just read is what ties each value's index to its column's, which
        // Column and LoadRegisterRows rely on.
        if (!connection.Run(SelectOf(pTable, table.m_Columns), {archive}, &table.m_Rows, error)) {
            return 0;
        }
        snapshot.m_Tables.push_back(std::move(table));
    }
    return 1;
}

// A SQLite handle of its own, for the copy that the online backup writes.
class CSqliteHandle {
  public:
    // Closing a null handle does nothing, so this also fits a handle that was never opened or was
    // closed and reset.
    ~CSqliteHandle() { sqlite3_close(m_pDb); }
    int Open(const std::string& path, int nFlags, std::string& error) {
        // SQLite usually gives a handle even when opening fails, and the reason is read from it;
        // it is null only when memory ran out.
        if (sqlite3_open_v2(path.c_str(), &m_pDb, nFlags, nullptr) != SQLITE_OK) {
            error = path + ": " + (m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : "out of memory");
            return 0;
        }
        // Waits up to 60 seconds for another connection's lock before a call gives SQLITE_BUSY.
        sqlite3_busy_timeout(m_pDb, 60 * 1000);
        return 1;
    }
    sqlite3* m_pDb = nullptr;
};

std::string SqliteError(sqlite3* pDb, const std::string& what) {
    return what + ": " + sqlite3_errmsg(pDb);
}

}  // namespace

// Gives -1 for a column that is absent. LoadRegisterRows compares it with loop indexes, which it
// never equals, so a table without that column needs no case of its own.
int TableRows::Column(const std::string& name) const {
    for (size_t i = 0; i < m_Columns.size(); ++i) {
        if (m_Columns[i] == name) {
            return int(i);
        }
    }
    return -1;
}

// The pointer leads into m_Tables and holds only until that vector changes; null when there is no
// such table.
const TableRows* RegisterSnapshot::Table(const std::string& name) const {
    for (const TableRows& table : m_Tables) {
        if (table.m_Name == name) {
            return &table;
        }
    }
    return nullptr;
}

int CopySqliteRegister(const std::string& source, const std::string& copy,
                       const std::string& archive, RegisterSnapshot& snapshot, std::string& error) {
    // Read-only, so that closing it never checkpoints the source's log.
    CSqliteHandle from;
    CSqliteHandle to;
    std::string ignored;
    if (!from.Open(source, SQLITE_OPEN_READONLY, ignored) &&
        !from.Open(source, SQLITE_OPEN_READWRITE, error)) {
        return 0;
    }
    if (!to.Open(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, error)) {
        return 0;
    }
    // All pages in one step: one read transaction of the source, which
    // writers of other connections do not wait for (write-ahead log).
    sqlite3_backup* pBackup = sqlite3_backup_init(to.m_pDb, "main", from.m_pDb, "main");
    if (pBackup == nullptr) {
        error = SqliteError(to.m_pDb, copy);
        return 0;
    }
    int nResult = SQLITE_OK;
    do {
        // -1 asks for all remaining pages at once. Busy and locked are passing states and are
        // tried again after 5 ms; SQLITE_DONE or another error ends the loop.
        nResult = sqlite3_backup_step(pBackup, -1);
        if (nResult == SQLITE_BUSY || nResult == SQLITE_LOCKED) {
            sqlite3_sleep(5);
        }
    } while (nResult == SQLITE_OK || nResult == SQLITE_BUSY || nResult == SQLITE_LOCKED);
    // Finished before the result is judged, so the backup object is released on failure too. The
    // message then comes from the kept result code.
    sqlite3_backup_finish(pBackup);
    if (nResult != SQLITE_DONE) {
        error = copy + ": " + sqlite3_errstr(nResult);
        return 0;
    }
    // The rows through the register's own connection (which gives the copy
    // a write-ahead log while it is open); then the copy goes back to a
    // rollback journal, which leaves no file beside it.
    sqlite3_close(to.m_pDb);
    // Reset so that the destructor does not close the handle a second time.
    to.m_pDb = nullptr;
    {
        std::unique_ptr<ISqlConnection> connection = OpenSqlite(copy, error);
        if (connection == nullptr || !TakeRegisterRows(*connection, archive, snapshot, error)) {
            return 0;
        }
    }
    // Opened after the block above has let go of its connection: SQLite leaves write-ahead mode
    // only when no other connection has the database open.
    CSqliteHandle alone;
    if (!alone.Open(copy, SQLITE_OPEN_READWRITE, error)) {
        return 0;
    }
    char* pError = nullptr;
    if (sqlite3_exec(alone.m_pDb, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &pError) !=
        SQLITE_OK) {
        // The message belongs to SQLite, so it is copied into error before it is freed.
        error = copy + ": " + (pError != nullptr ? pError : "journal mode");
        sqlite3_free(pError);
        return 0;
    }
    return 1;
}

int TakeRegisterRows(ISqlConnection& connection, const std::string& archive,
                     RegisterSnapshot& snapshot, std::string& error) {
    const bool bSqlite = connection.Engine() == SqlEngine::kSqlite;
    // The tables are read by several statements that must see one state, or elements could come
    // without their protocol. On a server, repeatable read gives that, where the default level
    // would let each statement see newer commits. In SQLite a plain BEGIN holds the state seen by
    // the first read until the end.
    if (!connection.Run(bSqlite ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {},
                        nullptr, error)) {
        return 0;
    }
    const int nDone = TakeRows(connection, archive, snapshot, error);
    // The commit is not tried after a failed read. Rollback takes no error, so the first reason
    // stays for the caller; the snapshot may then hold only some of the tables.
    if (!nDone || !connection.Commit(error)) {
        connection.Rollback();
        return 0;
    }
    return 1;
}

// Writes one object per line with its keys in column order, such as {"id":"7","path":"a"}: numbers
// are text as well, and SQL's NULL is null. A table without rows gives an empty text, so its
// column names are not carried over.
std::string TableJsonLines(const TableRows& table) {
    std::string text;
    for (const SqlRow& row : table.m_Rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t i = 0; i < table.m_Columns.size() && i < row.size(); ++i) {
            object[table.m_Columns[i]] = row[i] ? nlohmann::ordered_json(*row[i]) : nullptr;
        }
        // dump escapes line breaks within values, which keeps a row on one line. Bytes that are
        // not valid UTF-8 are replaced, as dump would otherwise throw on them.
        text += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return text;
}

// The caller sets m_Name beforehand; it is used in the messages and left as it is. An empty text
// gives no columns and no rows.
int ParseTableJsonLines(const std::string& text, TableRows& table, std::string& error) {
    table.m_Columns.clear();
    table.m_Rows.clear();
    std::istringstream lines(text);
    std::string line;
    int nLine = 0;
    while (std::getline(lines, line)) {
        ++nLine;
        // With exceptions turned off, a line that is no JSON comes back as discarded. An empty
        // line is refused this way too.
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            error = table.m_Name + ": line " + std::to_string(nLine) + " is no row";
            return 0;
        }
        // The first line sets the columns. Later lines must have all of them, in whatever order,
        // while further keys are ignored.
        if (table.m_Columns.empty()) {
            for (const auto& item : object.items()) {
                table.m_Columns.push_back(item.key());
            }
        }
        SqlRow row;
        for (const std::string& column : table.m_Columns) {
            auto found = object.find(column);
            // Numbers and other types are refused, since TableJsonLines writes only strings and
            // null.
            if (found == object.end() || !(found->is_string() || found->is_null())) {
                error =
                    table.m_Name + ": line " + std::to_string(nLine) + " has no text for " + column;
                return 0;
            }
            row.push_back(found->is_null() ? std::nullopt
                                           : std::optional<std::string>(found->get<std::string>()));
        }
        table.m_Rows.push_back(std::move(row));
    }
    return 1;
}

int HoldsArchive(ISqlConnection& connection, const std::string& archive, bool& bHolds,
                 std::string& error) {
    bHolds = false;
    for (const char* pTable : {"protocols", "corrections", "archive_folders"}) {
        SqlRows rows;
        if (!connection.Run(std::string("SELECT 1 FROM ") + pTable + " WHERE archive = ? LIMIT 1",
                            {archive}, &rows, error)) {
            return 0;
        }
        // Keeps a hit from an earlier table when a later one has no rows.
        bHolds = bHolds || !rows.empty();
    }
    return 1;
}

// Stores the rows under the given archive, whatever name they had in the copy. A return of 1 with
// bHeld set means that the archive was already there and nothing was inserted.
int LoadRegisterRows(ISqlConnection& connection, const RegisterSnapshot& snapshot,
                     const std::string& archive, bool& bHeld, std::string& error) {
    bHeld = false;
    CWriteTransaction transaction(connection, error);
    if (!transaction.Begun()) {
        return 0;
    }
    // SQLite's write transaction holds the whole file already. On a server
    // this mode waits for every transaction that has written to the tables
    // and keeps out the next until the commit; readers go on.
    if (connection.Engine() == SqlEngine::kPostgres) {
        const std::vector<std::string> tables(std::begin(kSnapshotTables),
                                              std::end(kSnapshotTables));
        if (!connection.Run("LOCK TABLE " + Joined(tables, "") + " IN SHARE ROW EXCLUSIVE MODE", {},
                            nullptr, error)) {
            return 0;
        }
    }
    // Asked inside the transaction and after the lock, so that no other writer can add the archive
    // between this answer and the inserts.
    if (!HoldsArchive(connection, archive, bHeld, error)) {
        return 0;
    }
    if (bHeld) {
        return transaction.Commit(error);
    }
    // Ids are kept where nothing can have taken them.
    bool bKeepIds = true;
    // Looks for rows of any archive, because ids are shared by all of them. One row in either
    // table makes the load renumber.
    for (const char* pTable : {"protocols", "corrections"}) {
        SqlRows rows;
        if (!connection.Run(std::string("SELECT 1 FROM ") + pTable + " LIMIT 1", {}, &rows,
                            error)) {
            return 0;
        }
        bKeepIds = bKeepIds && rows.empty();
    }
    // If the copy's protocol 7 is stored as 42, this maps "7" to "42", and rows with protocol_id 7
    // are inserted with 42.
    std::map<std::string, std::string> newIds;  // of protocols, by the copy's
    // Given ids do not advance a PostgreSQL sequence, so after a table's rows it is set to the
    // highest id: with ids up to 7 the next generated one is 8. A table without rows is left out,
    // as its max(id) would be null.
    for (const TableRows& table : snapshot.m_Tables) {
        const int nId = table.Column("id");
        const int nArchive = table.Column("archive");
        const int nPath = table.Column("path");
        const int nProtocolId = table.Column("protocol_id");
        const bool bRenumber = !bKeepIds && nId >= 0;
        std::vector<std::string> columns;
        // When renumbering, id is left out of the statement and the database assigns it. The loop
        // over the values skips the same index, so that marks and values stay equal in number.
        for (size_t i = 0; i < table.m_Columns.size(); ++i) {
            if (!(bRenumber && int(i) == nId)) {
                columns.push_back(table.m_Columns[i]);
            }
        }
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            marks += i == 0 ? "?" : ", ?";
        }
        const std::string insert =
            "INSERT INTO " + table.m_Name + " (" + Joined(columns, "") + ") VALUES (" + marks + ")";
        for (const SqlRow& row : table.m_Rows) {
            std::vector<SqlValue> values;
            for (size_t i = 0; i < row.size(); ++i) {
                if (bRenumber && int(i) == nId) {
                    continue;
                }
                // The archive's name is replaced first; protocol_id is translated only when ids
                // are not kept, and a null one stays null.
                if (int(i) == nArchive) {
                    values.emplace_back(archive);
                } else if (!bKeepIds && int(i) == nProtocolId && row[i]) {
                    values.emplace_back(newIds[*row[i]]);
                } else if (row[i]) {
                    values.emplace_back(*row[i]);
                } else {
                    values.emplace_back(nullptr);
                }
            }
            if (!connection.Run(insert, values, nullptr, error)) {
                return 0;
            }
            // The new id is read back by archive and path, which relies on a path naming one
            // protocol within an archive.
            if (bRenumber && table.m_Name == "protocols" && nPath >= 0 && row[size_t(nId)]) {
                SqlRows ids;
                if (!connection.Run("SELECT id FROM protocols WHERE archive = ? AND path = ?",
                                    {archive, row[size_t(nPath)].value_or("")}, &ids, error) ||
                    ids.empty()) {
                    return 0;
                }
                newIds[*row[size_t(nId)]] = ids[0][0].value_or("");
            }
        }
        // A server's generated ids go on after the ones given.
        if (connection.Engine() == SqlEngine::kPostgres && bKeepIds && nId >= 0 &&
            !table.m_Rows.empty() &&
            !connection.Run("SELECT setval(pg_get_serial_sequence('" + table.m_Name +
                                "', 'id'), (SELECT max(id) FROM " + table.m_Name + "))",
                            {}, nullptr, error)) {
            return 0;
        }
    }
    // The commit comes after the last table, so a row that fails returns before any of the load is
    // made permanent.
    return transaction.Commit(error);
}

}  // namespace lumbra
