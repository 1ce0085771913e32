#include <string>
#include <vector>

#include "register/protocol_register.h"

// The schema of the register, one step per version, the same on both engines
// but for the column of generated ids. A register is brought up to date in
// one transaction that holds the engine's write lock, so that two programs
// starting at once do not both migrate.

namespace lumbra {

namespace {

const char* const kStepOne[] = {
    "CREATE TABLE protocols ("
    " id {ID} PRIMARY KEY,"
    " archive TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " size BIGINT NOT NULL,"
    " mtime_ns BIGINT NOT NULL,"
    " serial TEXT NOT NULL,"
    " model INTEGER,"
    " mode TEXT NOT NULL,"
    " saved_at TEXT NOT NULL,"
    " saved_day INTEGER NOT NULL,"
    " saved_utc BIGINT NOT NULL,"
    " surname TEXT NOT NULL,"
    " surname_key TEXT NOT NULL,"
    " result TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " UNIQUE (archive, path))",
    "CREATE INDEX protocols_serial ON protocols (serial, saved_utc)",
    "CREATE INDEX protocols_day ON protocols (saved_day, saved_utc)",
    "CREATE TABLE protocol_elements ("
    " protocol_id BIGINT NOT NULL,"
    " operation INTEGER NOT NULL,"
    " slot INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " value TEXT NOT NULL,"
    " unit TEXT NOT NULL,"
    " verdict TEXT NOT NULL,"
    " PRIMARY KEY (protocol_id, operation, slot))",
};

const char* const kStepTwo[] = {
    "CREATE TABLE corrections ("
    " id {ID} PRIMARY KEY,"
    " archive TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " at TEXT NOT NULL,"
    " at_utc BIGINT NOT NULL,"
    " os_user TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " field TEXT NOT NULL,"
    " old_value TEXT NOT NULL,"
    " new_value TEXT NOT NULL,"
    " sha256_before TEXT NOT NULL,"
    " sha256_after TEXT NOT NULL,"
    " kept TEXT NOT NULL)",
    "CREATE INDEX corrections_path ON corrections (archive, path, id)",
};

// One correction keeps one version under a name of its own: the register
// holds it once, however many programs enter it (the one that made it, and
// another that takes the history from the journal at the same moment).
const char* const kStepThree[] = {
    "CREATE UNIQUE INDEX corrections_kept ON corrections (archive, path, kept)",
};

// The time of change of every folder of the archive that a find walked to
// its end: a find reads again only the folders whose time is another.
const char* const kStepFour[] = {
    "CREATE TABLE archive_folders ("
    " archive TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " mtime_ns BIGINT NOT NULL,"
    " PRIMARY KEY (archive, path))",
};

// Each checked value's number beside its text, and the allowed range it was
// checked against with where that came from (RangeSourceWord); NULL in the
// rows of an older register until its protocols are read again. A
// protocol's read_version says which reading of its file the register holds
// (kProtocolReadVersion): a rebuild reads again every file read by an older
// program, whatever its size and time. The index orders the protocols in
// time for the values' stream.
const char* const kStepFive[] = {
    "ALTER TABLE protocol_elements ADD COLUMN number DOUBLE PRECISION",
    "ALTER TABLE protocol_elements ADD COLUMN low DOUBLE PRECISION",
    "ALTER TABLE protocol_elements ADD COLUMN high DOUBLE PRECISION",
    "ALTER TABLE protocol_elements ADD COLUMN low_text TEXT",
    "ALTER TABLE protocol_elements ADD COLUMN high_text TEXT",
    "ALTER TABLE protocol_elements ADD COLUMN range_source TEXT",
    "ALTER TABLE protocols ADD COLUMN read_version INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX protocols_time ON protocols (saved_utc, id)",
};

// The bytes the program itself last wrote (or took on purpose) of each
// protocol, beside the bytes its file was last indexed with: a protocol
// whose file was changed behind the program's back is indexed as it is and
// shows as changed outside the program until it is accepted. A row of an
// older register takes what it holds as written. The entries a find or a
// rebuild dropped because their files were gone are remembered, so that a
// protocol removed by hand is still seen as missing; and the end of the
// journal of corrections the register last took (the number and hash of its
// line), so that lines cut off its end are seen.
const char* const kStepSix[] = {
    "ALTER TABLE protocols ADD COLUMN written_sha256 TEXT",
    "UPDATE protocols SET written_sha256 = sha256",
    "CREATE TABLE protocols_gone ("
    " archive TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " written_sha256 TEXT NOT NULL,"
    " PRIMARY KEY (archive, path))",
    "CREATE TABLE journal_ends ("
    " archive TEXT NOT NULL PRIMARY KEY,"
    " line BIGINT NOT NULL,"
    " sha256 TEXT NOT NULL)",
};

struct Step {
    const char* const* m_pStatements;
    size_t m_nCount;
};

const Step kSteps[] = {
    {kStepOne, std::size(kStepOne)},     {kStepTwo, std::size(kStepTwo)},
    {kStepThree, std::size(kStepThree)}, {kStepFour, std::size(kStepFour)},
    {kStepFive, std::size(kStepFive)},   {kStepSix, std::size(kStepSix)},
};
static_assert(std::size(kSteps) == kRegisterSchemaVersion);

std::string ForEngine(std::string sql, SqlEngine engine) {
    const std::string id =
        engine == SqlEngine::kSqlite ? "INTEGER" : "BIGINT GENERATED BY DEFAULT AS IDENTITY";
    for (size_t at = sql.find("{ID}"); at != std::string::npos; at = sql.find("{ID}", at)) {
        sql.replace(at, 4, id);
    }
    return sql;
}

int RunSteps(ISqlConnection& connection, int nUpTo, std::string& error) {
    if (connection.Engine() == SqlEngine::kPostgres &&
        !connection.Run("SELECT pg_advisory_xact_lock(?)", {int64_t(0x4c756d627261)}, nullptr,
                        error)) {
        return 0;
    }
    if (!connection.Run("CREATE TABLE IF NOT EXISTS register_schema (version INTEGER NOT NULL)", {},
                        nullptr, error)) {
        return 0;
    }
    SqlRows rows;
    if (!connection.Run("SELECT max(version) FROM register_schema", {}, &rows, error)) {
        return 0;
    }
    int nVersion = rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
    if (nVersion > kRegisterSchemaVersion) {
        error = "the register has schema version " + std::to_string(nVersion) +
                ", newer than this program's " + std::to_string(kRegisterSchemaVersion);
        return 0;
    }
    for (int n = nVersion; n < nUpTo; ++n) {
        for (size_t i = 0; i < kSteps[n].m_nCount; ++i) {
            if (!connection.Run(ForEngine(kSteps[n].m_pStatements[i], connection.Engine()), {},
                                nullptr, error)) {
                return 0;
            }
        }
    }
    if (nUpTo > nVersion && (!connection.Run("DELETE FROM register_schema", {}, nullptr, error) ||
                             !connection.Run("INSERT INTO register_schema (version) VALUES (?)",
                                             {int64_t(nUpTo)}, nullptr, error))) {
        return 0;
    }
    return 1;
}

}  // namespace

int MigrateRegister(ISqlConnection& connection, int nUpTo, std::string& error) {
    CWriteTransaction transaction(connection, error);
    return transaction.Begun() && RunSteps(connection, nUpTo, error) && transaction.Commit(error);
}

}  // namespace lumbra
