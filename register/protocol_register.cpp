// The register's calls. What they stand on has a file each: the rows and
// their statements (protocol_rows.cpp), the walk of Rebuild
// (archive_walk.cpp), the archive's relative paths (archive_paths.cpp), and
// where the register is and who writes to it (register_location.cpp).

#include "register/protocol_register.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "register/archive_paths.h"
#include "register/archive_walk.h"
#include "register/folder_catch_up.h"
#include "register/protocol_facts.h"
#include "register/protocol_rows.h"

// g++ 12 takes a std::string moved into a std::variant for uninitialised
// (a known false alarm of its optimiser with the filter's parameters).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace lumbra {

namespace {

// Drops the entries whose files the walk did not meet.
int DropUnseen(CProtocolRegister& reg, const HeldEntries& held, RebuildCounts& counts,
               std::string& error) {
    // Drop changes only the database, so held can be walked while its entries are being dropped.
    // Each Drop commits by itself: a failure part way returns 0, with the earlier entries already
    // gone from the register and counted.
    for (const auto& [relative, entry] : held) {
        if (!entry.m_bSeen) {
            if (!reg.Drop(relative, error)) {
                return 0;
            }
            ++counts.m_nDropped;
        }
    }
    return 1;
}

}  // namespace

// m_Archive is built from m_Root, so m_Root has to stay declared before it in the class. On a host
// "bench1" with the root "/data/arch" the key is "bench1:/data/arch", and the rows this object
// writes and looks up by path carry it.
CProtocolRegister::CProtocolRegister(std::unique_ptr<ISqlConnection> connection, std::string root)
    : m_pConnection(std::move(connection)),
      m_Root(AbsoluteRoot(root)),
      m_Archive(HostName() + ":" + m_Root) {}

std::unique_ptr<CProtocolRegister> CProtocolRegister::Open(const RegisterLocation& location,
                                                           const std::string& archiveRoot,
                                                           std::string& error) {
    std::unique_ptr<ISqlConnection> connection;
    if (location.m_Engine == SqlEngine::kSqlite) {
        std::error_code ignored;
        // A folder that cannot be made is not reported from here; it is the opening below that
        // decides whether there is a register.
        std::filesystem::create_directories(std::filesystem::path(location.m_Target).parent_path(),
                                            ignored);
        connection = OpenSqlite(location.m_Target, error);
    } else {
        connection = OpenPostgres(location.m_Target, error);
    }
    if (connection == nullptr) {
        return nullptr;
    }
    return Open(std::move(connection), archiveRoot, error);
}

std::unique_ptr<CProtocolRegister> CProtocolRegister::Open(
    std::unique_ptr<ISqlConnection> connection, const std::string& archiveRoot,
    std::string& error) {
    // The schema is brought up to date before the object exists, so no method meets an older one.
    // The other Open ends here too.
    if (!MigrateRegister(*connection, kRegisterSchemaVersion, error)) {
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<CProtocolRegister>(
        new CProtocolRegister(std::move(connection), archiveRoot));
}

int CProtocolRegister::RelativePath(const std::string& path, std::string& relative) const {
    return RelativeToRoot(m_Root, path, relative);
}

// Joins the texts only: whether the file exists is for the caller to find out, as Find does with
// FileStamp.
std::string CProtocolRegister::AbsolutePath(const std::string& relative) const {
    return m_Root + "/" + relative;
}

// The file is read and parsed before the transaction begins, so a slow disk does not hold up other
// writers of the register. The saved time held so far is then read, and the entry stored, within
// one transaction.
int CProtocolRegister::IndexFile(const std::string& path, std::optional<std::time_t> savedAt,
                                 std::string& error, bool bWritten) {
    std::string relative;
    if (!RelativePath(path, relative)) {
        error = path + ": not a file in the archive " + m_Root;
        return 0;
    }
    RegisterProtocol entry;
    int nError = 0;
    if (!ReadProtocolFacts(path, relative, entry, nError)) {
        error = path + ": " + std::strerror(nError);
        return 0;
    }
    entry.m_Archive = m_Archive;
    // With both hashes equal ChangedOutside is false. Without bWritten the field stays empty,
    // which tells the store to keep the hash it holds.
    if (bWritten) {
        entry.m_WrittenSha256 = entry.m_Sha256;
    }
    CWriteTransaction transaction(*m_pConnection, error);
    bool bHeld = false;
    if (!transaction.Begun() ||
        !ReadSavedTime(*m_pConnection, m_Archive, relative, entry, bHeld, error)) {
        return 0;
    }
    // Three cases: a time given by the caller wins; an entry already held keeps the time
    // ReadSavedTime found; only a new entry without a given time derives one from its path and the
    // file's modification time.
    if (savedAt) {
        SetSavedTime(entry, *savedAt);
    } else if (!bHeld) {
        SetSavedTime(entry, SavedTimeOfFile(relative, entry.m_nMtimeNs));
    }
    // The file is there again, so its mark in protocols_gone goes in the same transaction that
    // stores the entry. The first step that fails ends the chain before Commit.
    return StoreProtocol(*m_pConnection, entry, error) &&
           m_pConnection->Run("DELETE FROM protocols_gone WHERE archive = ? AND path = ?",
                              {m_Archive, relative}, nullptr, error) &&
           transaction.Commit(error);
}

// The order of the statements matters: the gone mark is copied from the protocols row, and the
// elements are found through that row's id, so the row itself goes last. An entry written as hash
// A whose file later became B is remembered as A; COALESCE falls back on sha256 where no written
// hash is held. For a path without an entry the statements touch no row and the call still
// succeeds.
int CProtocolRegister::Drop(const std::string& relative, std::string& error) {
    CWriteTransaction transaction(*m_pConnection, error);
    return transaction.Begun() &&
           m_pConnection->Run(
               "INSERT INTO protocols_gone (archive, path, written_sha256) SELECT archive, path, "
               "COALESCE(written_sha256, sha256) FROM protocols WHERE archive = ? AND path = ? "
               "ON CONFLICT (archive, path) DO UPDATE SET written_sha256 = "
               "excluded.written_sha256",
               {m_Archive, relative}, nullptr, error) &&
           m_pConnection->Run(
               "DELETE FROM protocol_elements WHERE protocol_id IN (SELECT id FROM "
               "protocols WHERE archive = ? AND path = ?)",
               {m_Archive, relative}, nullptr, error) &&
           m_pConnection->Run("DELETE FROM protocols WHERE archive = ? AND path = ?",
                              {m_Archive, relative}, nullptr, error) &&
           transaction.Commit(error);
}

int CProtocolRegister::Rebuild(RebuildCounts& counts, std::string& error, int nReaders) {
    HeldEntries held;
    if (!ReadHeldEntries(*m_pConnection, m_Archive, held, error)) {
        return 0;
    }
    CArchiveWalk walk(*m_pConnection, m_Root, m_Archive, held, counts);
    // DropUnseen runs only after a complete walk: after a broken one, entries not yet reached
    // would look the same as entries whose files are gone.
    return walk.Run(error, nReaders) && DropUnseen(*this, held, counts, error);
}

// Each value is pushed right after its "?" is added, so placeholders and params stay in the same
// order; a new condition must do likewise. Serial "17" from day 20240105 gives "WHERE 1 = 1 AND
// serial = ? AND saved_day >= ?" with those two values. The "1 = 1" lets every condition begin
// with AND, and an empty filter selects everything.
std::string MatchCondition(const RegisterFilter& filter, std::vector<SqlValue>& params) {
    std::string sql = "WHERE 1 = 1";
    if (filter.m_Serial) {
        sql += " AND serial = ?";
        params.push_back(*filter.m_Serial);
    }
    if (filter.m_nFromDay) {
        sql += " AND saved_day >= ?";
        params.push_back(int64_t(*filter.m_nFromDay));
    }
    if (filter.m_nToDay) {
        sql += " AND saved_day <= ?";
        params.push_back(int64_t(*filter.m_nToDay));
    }
    // Taking the part out must shorten the key: "van" out of "ivanov" leaves "iov", 3 < 6, a
    // match; "x" leaves 6 < 6, none. An empty key would shorten nothing and so match nothing,
    // which is why it sets no condition at all.
    if (filter.m_Surname && !SurnameKey(*filter.m_Surname).empty()) {
        // A part of the surname, as a plain text in both engines: LIKE would
        // read its wildcards, and SQLite refuses a long pattern.
        sql += " AND length(replace(surname_key, ?, '')) < length(surname_key)";
        params.push_back(SurnameKey(*filter.m_Surname));
    }
    if (filter.m_Mode) {
        sql += " AND mode = ?";
        params.push_back(*filter.m_Mode);
    }
    if (filter.m_Result) {
        sql += " AND result = ?";
        params.push_back(*filter.m_Result);
    }
    return sql;
}

// The filter has no archive condition, so in a shared register the matches of other archives are
// returned as well. The id settles the order of entries saved in the same second.
int CProtocolRegister::Query(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                             std::string& error) {
    std::vector<SqlValue> params;
    std::string sql = MatchCondition(filter, params) + " ORDER BY saved_utc DESC, id DESC";
    return ReadProtocols(*m_pConnection, sql, params, found, error);
}

int CProtocolRegister::CatchUp(bool& bRootThere, std::string& error) {
    struct stat root {};
    // Any failure of stat counts as a root that is not there, and the call still succeeds, so a
    // caller that must know has to look at bRootThere.
    bRootThere = stat(m_Root.c_str(), &root) == 0;
    if (!bRootThere) {
        return 1;
    }
    RebuildCounts counts;
    CFolderCatchUp catchUp(*this, *m_pConnection);
    return catchUp.Run(counts, error);
}

int CProtocolRegister::TakeInNew(std::string& error) {
    bool bRootThere = false;
    return CatchUp(bRootThere, error);
}

// Goes on with the rows held when the root is not there. Unlike Find, it does not check the file
// of each match.
int CProtocolRegister::ForEachValue(const RegisterFilter& filter, const RegisterValueSink& sink,
                                    std::string& error, const RegisterProtocolSink& eachProtocol) {
    bool bRootThere = false;
    std::vector<SqlValue> params;
    const std::string condition = MatchCondition(filter, params);
    return CatchUp(bRootThere, error) &&
           ReadValues(*m_pConnection, condition, params, sink, error, eachProtocol);
}

int CProtocolRegister::Characteristics(const RegisterFilter& filter,
                                       std::vector<RegisterCharacteristic>& found,
                                       std::string& error) {
    bool bRootThere = false;
    std::vector<SqlValue> params;
    // The name is part of the group, so one slot printed under two names gives two rows; values
    // printed in different units stay one row, with the unit that sorts first.
    const std::string sql =
        "SELECT operation, slot, name, MIN(unit) FROM protocol_elements WHERE verdict <> "
        "'notChecked' AND protocol_id IN (SELECT id FROM protocols " +
        MatchCondition(filter, params) +
        ") GROUP BY operation, slot, name ORDER BY operation, slot, name";
    SqlRows rows;
    // Cleared before the catch-up, so a failure leaves found empty and not with an earlier answer.
    found.clear();
    if (!CatchUp(bRootThere, error) || !m_pConnection->Run(sql, params, &rows, error)) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        found.push_back({int(ColumnNumber(row, 0)), int(ColumnNumber(row, 1)), ColumnText(row, 2),
                         ColumnText(row, 3)});
    }
    return 1;
}

int CProtocolRegister::Find(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                            std::string& error) {
    // What was filed, changed or removed behind the register's back (a save
    // killed before its entry, a file edited by hand) is taken in first, so
    // that every match is as its file is. An archive root that is not there
    // (a share not mounted) is no reason to drop its entries: they are shown
    // as the register holds them.
    bool bRootThere = false;
    if (!CatchUp(bRootThere, error) || !Query(filter, found, error)) {
        return 0;
    }
    // Without the root every file would seem to be missing, and the loop below would drop its
    // entry.
    if (!bRootThere) {
        return 1;
    }
    // A match whose file was rewritten in place (its folder's time is as
    // it was) is read again, and one whose file is gone is dropped.
    bool bTakenIn = false;
    for (const RegisterProtocol& match : found) {
        // The file of another archive's entry cannot be looked up below this root, so that match
        // is shown as held.
        if (match.m_Archive != m_Archive) {
            continue;
        }
        const std::string path = AbsolutePath(match.m_Path);
        int64_t nSize = 0;
        int64_t nMtimeNs = 0;
        // Cleared so that an ENOENT left by an earlier call is not taken for this file's.
        errno = 0;
        if (!FileStamp(path, nSize, nMtimeNs)) {
            // Only a file known to be missing loses its entry; after any other error, such as a
            // denied access, the entry stays as it is.
            if (errno == ENOENT) {
                if (!Drop(match.m_Path, error)) {
                    return 0;
                }
                bTakenIn = true;
            }
        } else if (nSize != match.m_nSize || nMtimeNs != match.m_nMtimeNs) {
            // No time and no bWritten are passed: the entry keeps its time of saving and the hash
            // last written, so the new bytes show as changed outside the program.
            if (!IndexFile(path, std::nullopt, error)) {
                return 0;
            }
            bTakenIn = true;
        }
    }
    // found still holds the old rows, and a file read again may no longer match the filter or may
    // match differently, so the query runs once more. The files are not checked a second time.
    return !bTakenIn || Query(filter, found, error);
}

int CProtocolRegister::Entry(const std::string& relative, std::optional<RegisterProtocol>& found,
                             std::string& error) {
    return ReadEntry(*m_pConnection, m_Archive, relative, found, error);
}

int CProtocolRegister::GoneEntries(std::map<std::string, std::string>& gone, std::string& error) {
    SqlRows rows;
    if (!m_pConnection->Run("SELECT path, written_sha256 FROM protocols_gone WHERE archive = ?",
                            {m_Archive}, &rows, error)) {
        return 0;
    }
    // Cleared only after the read succeeded; on failure the caller's map is as it was.
    gone.clear();
    for (const SqlRow& row : rows) {
        gone[ColumnText(row, 0)] = ColumnText(row, 1);
    }
    return 1;
}

int CProtocolRegister::AddCorrection(const CorrectionEntry& entry, std::string& error,
                                     const JournalEnd* pEnd) {
    if (pEnd == nullptr) {
        return InsertCorrection(*m_pConnection, entry, error);
    }
    // One transaction for both, so the register never notes a journal line as taken while its
    // correction failed to go in.
    CWriteTransaction transaction(*m_pConnection, error);
    return transaction.Begun() && InsertCorrection(*m_pConnection, entry, error) &&
           NoteJournalEnd(*pEnd, error) && transaction.Commit(error);
}

int CProtocolRegister::NoteJournalEnd(const JournalEnd& end, std::string& error) {
    return m_pConnection->Run(
        "INSERT INTO journal_ends (archive, line, sha256) VALUES (?, ?, ?) ON CONFLICT (archive) "
        "DO UPDATE SET line = excluded.line, sha256 = excluded.sha256 WHERE journal_ends.line < "
        "excluded.line",
        {m_Archive, end.m_nLine, end.m_Sha256}, nullptr, error);
}

int CProtocolRegister::ReadJournalEnd(JournalEnd& end, std::string& error) {
    SqlRows rows;
    if (!m_pConnection->Run("SELECT line, sha256 FROM journal_ends WHERE archive = ?", {m_Archive},
                            &rows, error)) {
        return 0;
    }
    end =
        rows.empty() ? JournalEnd{} : JournalEnd{ColumnNumber(rows[0], 0), ColumnText(rows[0], 1)};
    return 1;
}

int CProtocolRegister::HasCorrection(const std::string& relative, const std::string& kept,
                                     bool& bHas, std::string& error) {
    SqlRows rows;
    if (!m_pConnection->Run("SELECT 1 FROM corrections WHERE archive = ? AND path = ? AND kept = ?",
                            {m_Archive, relative, kept}, &rows, error)) {
        return 0;
    }
    bHas = !rows.empty();
    return 1;
}

int CProtocolRegister::History(const std::string& relative, std::vector<CorrectionEntry>& entries,
                               std::string& error) {
    return ReadCorrections(*m_pConnection, m_Archive, relative, entries, error);
}

int CProtocolRegister::FindHeld(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                                std::string& error) {
    return Query(filter, found, error);
}

}  // namespace lumbra
