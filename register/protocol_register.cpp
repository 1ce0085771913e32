#include "register/protocol_register.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "documents/protocol_markers.h"
#include "platform/local_time.h"
#include "platform/module_directory.h"
#include "platform/real_path.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "register/protocol_facts.h"
#include "register/register_time.h"

// g++ 12 takes a std::string moved into a std::variant for uninitialised
// (a known false alarm of its optimiser with the filter's parameters).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace lumbra {

namespace {

constexpr const char* kRegisterFileName = "register.sqlite3";
// Files indexed in one transaction of a rebuild.
constexpr int kRebuildBatch = 500;
// Element rows in one INSERT.
constexpr size_t kElementBatch = 60;

const char* const kProtocolColumns =
    "archive, path, sha256, size, mtime_ns, serial, model, mode, saved_at, saved_day, "
    "saved_utc, surname, result, source";

// The surname as the filter compares it: ASCII and Cyrillic letters in lower
// case (through Windows-1251, which holds every letter a surname here has).
std::string SurnameKey(const std::string& utf8) {
    std::string bytes = Utf8ToCp1251(utf8);
    for (char& c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) {
            c = static_cast<char>(b + 0x20);
        } else if (b == 0xA8) {  // Ё
            c = static_cast<char>(0xB8);
        }
    }
    return Cp1251ToUtf8(bytes);
}

std::string Column(const SqlRow& row, size_t i) {
    return row[i].value_or("");
}
int64_t Number(const SqlRow& row, size_t i) {
    return row[i] ? std::strtoll(row[i]->c_str(), nullptr, 10) : 0;
}

RegisterProtocol ProtocolOfRow(const SqlRow& row) {
    RegisterProtocol entry;
    entry.m_Archive = Column(row, 0);
    entry.m_Path = Column(row, 1);
    entry.m_Sha256 = Column(row, 2);
    entry.m_nSize = Number(row, 3);
    entry.m_nMtimeNs = Number(row, 4);
    entry.m_Serial = Column(row, 5);
    if (row[6]) {
        entry.m_nModel = int(Number(row, 6));
    }
    entry.m_Mode = Column(row, 7);
    entry.m_SavedAt = Column(row, 8);
    entry.m_nSavedDay = int(Number(row, 9));
    entry.m_nSavedUtc = Number(row, 10);
    entry.m_Surname = Column(row, 11);
    entry.m_Result = Column(row, 12);
    entry.m_Source = Column(row, 13);
    return entry;
}

std::string AbsoluteRoot(const std::string& root) {
    std::string real = RealPath(root.empty() ? "/" : root);
    if (!real.empty()) {
        return real == "/" ? std::string() : real;
    }
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(root, ignored).lexically_normal().string();
    while (!absolute.empty() && absolute.back() == '/') {
        absolute.pop_back();
    }
    return absolute;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (text_detail::DecodeUtf8(text, i) == 0xFFFFFFFFu) {
            return false;
        }
    }
    return true;
}

// The time of saving of a protocol the register has not seen saved: its day
// folder's date, at the time of day of the file when that is the same day.
std::time_t SavedTimeOfFile(const std::string& relative, int64_t nMtimeNs) {
    std::time_t mtime = std::time_t(nMtimeNs / 1000000000);
    size_t first = relative.find('/');
    size_t second = first == std::string::npos ? first : relative.find('/', first + 1);
    int nDay = 0;
    if (second == std::string::npos ||
        !ParseRegisterDay(relative.substr(first + 1, second - first - 1), nDay) ||
        RegisterDay(mtime) == nDay) {
        return mtime;
    }
    std::tm day{};
    day.tm_year = nDay / 10000 - 1900;
    day.tm_mon = nDay / 100 % 100 - 1;
    day.tm_mday = nDay % 100;
    day.tm_isdst = -1;
    return mktime(&day);
}

void SetSavedTime(RegisterProtocol& entry, std::time_t t) {
    entry.m_SavedAt = LocalTimeText(t);
    entry.m_nSavedDay = RegisterDay(t);
    entry.m_nSavedUtc = int64_t(t);
}

}  // namespace

RegisterLocation RegisterLocationOf(const std::string& setting) {
    if (setting.find_first_not_of(" \t") == std::string::npos) {
        std::string folder = UserDataDirectory();
        return {SqlEngine::kSqlite, (folder.empty() ? "." : folder) + "/" + kRegisterFileName};
    }
    return {SqlEngine::kPostgres, setting};
}

std::string RegisterLocationText(const RegisterLocation& location) {
    return location.m_Engine == SqlEngine::kSqlite ? location.m_Target
                                                   : RedactedConnection(location.m_Target);
}

std::string OsUserName() {
    struct passwd* pEntry = getpwuid(geteuid());
    if (pEntry != nullptr && pEntry->pw_name != nullptr) {
        return pEntry->pw_name;
    }
    return std::to_string(geteuid());
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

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
    if (!MigrateRegister(*connection, kRegisterSchemaVersion, error)) {
        return nullptr;
    }
    return std::unique_ptr<CProtocolRegister>(
        new CProtocolRegister(std::move(connection), archiveRoot));
}

namespace {

// The rest of path below folder ("" for none).
bool Below(const std::string& folder, const std::string& path, std::string& rest) {
    std::string prefix = folder + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    rest = path.substr(prefix.size());
    return true;
}

}  // namespace

int RelativeToRoot(const std::string& root, const std::string& path, std::string& relative) {
    std::string real = RealPath(path);
    if (real.empty()) {
        return 0;  // no such file
    }
    // The archive is its folder tree as the walk sees it: a mode folder may
    // lead to another disk, and a protocol in a day folder may be a link. So
    // the path as given counts first, below the root as set or as it really
    // is; then the file's real path, below the real root or below the real
    // folder that a mode folder leads to.
    std::error_code ignored;
    std::string lexical = std::filesystem::absolute(path, ignored).lexically_normal().string();
    std::string realRoot = AbsoluteRoot(root);
    std::string givenRoot =
        std::filesystem::absolute(root.empty() ? "/" : root, ignored).lexically_normal().string();
    while (givenRoot.size() > 1 && givenRoot.back() == '/') {
        givenRoot.pop_back();
    }
    if (Below(givenRoot, lexical, relative) || Below(realRoot, lexical, relative) ||
        Below(realRoot, real, relative)) {
        return 1;
    }
    for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
        std::string modeFolder = RealPath(realRoot + "/" + pMode);
        std::string rest;
        if (!modeFolder.empty() && Below(modeFolder, real, rest)) {
            relative = std::string(pMode) + "/" + rest;
            return 1;
        }
    }
    return 0;
}

int CProtocolRegister::RelativePath(const std::string& path, std::string& relative) const {
    return RelativeToRoot(m_Root, path, relative);
}

std::string CProtocolRegister::AbsolutePath(const std::string& relative) const {
    return m_Root + "/" + relative;
}

int CProtocolRegister::Store(const RegisterProtocol& entry, std::string& error) {
    std::vector<SqlValue> values = {
        entry.m_Archive,
        entry.m_Path,
        entry.m_Sha256,
        entry.m_nSize,
        entry.m_nMtimeNs,
        entry.m_Serial,
        entry.m_nModel ? SqlValue(int64_t(*entry.m_nModel)) : SqlValue(nullptr),
        entry.m_Mode,
        entry.m_SavedAt,
        int64_t(entry.m_nSavedDay),
        entry.m_nSavedUtc,
        entry.m_Surname,
        SurnameKey(entry.m_Surname),
        entry.m_Result,
        entry.m_Source};
    SqlRows rows;
    if (!m_pConnection->Run(
            "INSERT INTO protocols (archive, path, sha256, size, mtime_ns, serial, model, mode, "
            "saved_at, saved_day, saved_utc, surname, surname_key, result, source) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (archive, path) DO UPDATE "
            "SET sha256 = excluded.sha256, size = excluded.size, mtime_ns = excluded.mtime_ns, "
            "serial = excluded.serial, model = excluded.model, mode = excluded.mode, saved_at = "
            "excluded.saved_at, saved_day = excluded.saved_day, saved_utc = excluded.saved_utc, "
            "surname = excluded.surname, surname_key = excluded.surname_key, result = "
            "excluded.result, source = excluded.source RETURNING id",
            values, &rows, error)) {
        return 0;
    }
    if (rows.empty() || !rows[0][0]) {
        error = "the register gave no id for " + entry.m_Path;
        return 0;
    }
    int64_t nId = Number(rows[0], 0);
    // The entry's row is locked by now, so a second writer of the same file
    // waits here and then sees these elements to replace.
    if (!m_pConnection->Run("DELETE FROM protocol_elements WHERE protocol_id = ?", {nId}, nullptr,
                            error)) {
        return 0;
    }
    for (size_t from = 0; from < entry.m_Elements.size(); from += kElementBatch) {
        size_t to = std::min(entry.m_Elements.size(), from + kElementBatch);
        std::string sql =
            "INSERT INTO protocol_elements (protocol_id, operation, slot, name, value, unit, "
            "verdict) VALUES ";
        std::vector<SqlValue> params;
        for (size_t i = from; i < to; ++i) {
            const RegisterElement& e = entry.m_Elements[i];
            sql += i == from ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
            params.insert(params.end(), {nId, int64_t(e.m_nOperation), int64_t(e.m_nSlot), e.m_Name,
                                         e.m_Value, e.m_Unit, e.m_Verdict});
        }
        if (!m_pConnection->Run(sql, params, nullptr, error)) {
            return 0;
        }
    }
    return 1;
}

int CProtocolRegister::IndexFile(const std::string& path, std::optional<std::time_t> savedAt,
                                 std::string& error) {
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
    if (!m_pConnection->BeginWrite(error)) {
        return 0;
    }
    SqlRows rows;
    bool bDone = m_pConnection->Run(
        "SELECT saved_at, saved_day, saved_utc FROM protocols WHERE archive = ? AND path = ?",
        {m_Archive, relative}, &rows, error);
    if (bDone) {
        if (savedAt) {
            SetSavedTime(entry, *savedAt);
        } else if (!rows.empty()) {
            entry.m_SavedAt = Column(rows[0], 0);
            entry.m_nSavedDay = int(Number(rows[0], 1));
            entry.m_nSavedUtc = Number(rows[0], 2);
        } else {
            SetSavedTime(entry, SavedTimeOfFile(relative, entry.m_nMtimeNs));
        }
        bDone = Store(entry, error) && m_pConnection->Commit(error);
    }
    if (!bDone) {
        m_pConnection->Rollback();
    }
    return bDone ? 1 : 0;
}

int CProtocolRegister::Drop(const std::string& relative, std::string& error) {
    if (!m_pConnection->BeginWrite(error)) {
        return 0;
    }
    bool bDone = m_pConnection->Run(
                     "DELETE FROM protocol_elements WHERE protocol_id IN (SELECT id FROM "
                     "protocols WHERE archive = ? AND path = ?)",
                     {m_Archive, relative}, nullptr, error) &&
                 m_pConnection->Run("DELETE FROM protocols WHERE archive = ? AND path = ?",
                                    {m_Archive, relative}, nullptr, error) &&
                 m_pConnection->Commit(error);
    if (!bDone) {
        m_pConnection->Rollback();
    }
    return bDone ? 1 : 0;
}

int CProtocolRegister::Rebuild(RebuildCounts& counts, std::string& error) {
    struct Held {
        int64_t m_nSize;
        int64_t m_nMtimeNs;
        std::string m_Sha256;
        std::string m_SavedAt;
        int m_nSavedDay;
        int64_t m_nSavedUtc;
        bool m_bSeen = false;
    };
    SqlRows rows;
    if (!m_pConnection->Run("SELECT path, size, mtime_ns, sha256, saved_at, saved_day, saved_utc "
                            "FROM protocols WHERE archive = ?",
                            {m_Archive}, &rows, error)) {
        return 0;
    }
    std::unordered_map<std::string, Held> held;
    for (const SqlRow& row : rows) {
        held[Column(row, 0)] = {Number(row, 1), Number(row, 2),      Column(row, 3),
                                Column(row, 4), int(Number(row, 5)), Number(row, 6)};
    }
    rows.clear();

    int nInBatch = 0;
    bool bOpen = false;
    auto flush = [&]() {
        if (bOpen && !m_pConnection->Commit(error)) {
            m_pConnection->Rollback();
            return false;
        }
        bOpen = false;
        nInBatch = 0;
        return true;
    };
    auto store = [&](const std::string& sql, const std::vector<SqlValue>& params,
                     const RegisterProtocol* pEntry) {
        if (!bOpen) {
            if (!m_pConnection->BeginWrite(error)) {
                return false;
            }
            bOpen = true;
        }
        bool bDone = pEntry != nullptr ? Store(*pEntry, error) != 0
                                       : m_pConnection->Run(sql, params, nullptr, error) != 0;
        if (!bDone) {
            m_pConnection->Rollback();
            bOpen = false;
            return false;
        }
        return ++nInBatch < kRebuildBatch || flush();
    };

    // Only the mode folders hold protocols; the history folder and the
    // journal beside them are the register's own. A walk that fails part way
    // has not seen the whole archive: what it indexed is kept, but no entry
    // is dropped for a file it did not reach.
    std::error_code failure;
    std::string folder;
    for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
        folder = m_Root + "/" + pMode;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, failure);
        if (failure == std::errc::no_such_file_or_directory) {
            failure.clear();
            continue;  // no protocols of this mode yet
        }
        for (; !failure && it != std::filesystem::recursive_directory_iterator();
             it.increment(failure)) {
            const std::filesystem::path& file = it->path();
            if (file.extension() != ".htm") {
                continue;
            }
            bool bRegular = it->is_regular_file(failure);
            if (failure == std::errc::no_such_file_or_directory) {
                failure.clear();
                continue;  // gone since the walk saw it: its entry goes too
            }
            std::string path = file.string();
            std::string relative = path.substr(m_Root.size() + 1);
            // One file the walk cannot read (a link that loops) or name (not
            // UTF-8, which the register's texts are) stops nothing else; an
            // entry the register holds for it stays.
            if (failure || !IsUtf8(relative)) {
                counts.m_Skipped.push_back(path + ": " +
                                           (failure ? failure.message() : "the name is not UTF-8"));
                failure.clear();
                if (auto heldEntry = held.find(relative); heldEntry != held.end()) {
                    heldEntry->second.m_bSeen = true;
                }
                continue;
            }
            if (!bRegular) {
                continue;
            }
            int64_t nSize = 0;
            int64_t nMtimeNs = 0;
            auto found = held.find(relative);
            if (found != held.end()) {
                found->second.m_bSeen = true;
                if (FileStamp(path, nSize, nMtimeNs) && nSize == found->second.m_nSize &&
                    nMtimeNs == found->second.m_nMtimeNs) {
                    ++counts.m_nUnchanged;
                    continue;
                }
            }
            RegisterProtocol entry;
            int nError = 0;
            if (!ReadProtocolFacts(path, relative, entry, nError)) {
                continue;  // gone or unreadable since the walk saw it
            }
            entry.m_Archive = m_Archive;
            if (found != held.end()) {
                entry.m_SavedAt = found->second.m_SavedAt;
                entry.m_nSavedDay = found->second.m_nSavedDay;
                entry.m_nSavedUtc = found->second.m_nSavedUtc;
            } else {
                SetSavedTime(entry, SavedTimeOfFile(relative, entry.m_nMtimeNs));
            }
            if (found != held.end() && found->second.m_Sha256 == entry.m_Sha256) {
                // Touched, not changed.
                if (!store("UPDATE protocols SET size = ?, mtime_ns = ? WHERE archive = ? AND "
                           "path = ?",
                           {entry.m_nSize, entry.m_nMtimeNs, m_Archive, relative}, nullptr)) {
                    return 0;
                }
                ++counts.m_nUnchanged;
                continue;
            }
            if (!store({}, {}, &entry)) {
                return 0;
            }
            ++counts.m_nIndexed;
        }
        if (failure) {
            break;
        }
    }
    if (!flush()) {
        return 0;
    }
    if (failure) {
        error = folder + ": " + failure.message();
        return 0;
    }
    for (const auto& [relative, entry] : held) {
        if (!entry.m_bSeen) {
            if (!Drop(relative, error)) {
                return 0;
            }
            ++counts.m_nDropped;
        }
    }
    return 1;
}

int CProtocolRegister::Query(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                             std::string& error) {
    // The statement is put together from fixed parts only; every value is a
    // parameter.
    std::string sql = std::string("SELECT ") + kProtocolColumns + " FROM protocols WHERE 1 = 1";
    std::vector<SqlValue> params;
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
    sql += " ORDER BY saved_utc DESC, id DESC";
    SqlRows rows;
    if (!m_pConnection->Run(sql, params, &rows, error)) {
        return 0;
    }
    found.clear();
    for (const SqlRow& row : rows) {
        found.push_back(ProtocolOfRow(row));
    }
    return 1;
}

int CProtocolRegister::Find(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                            std::string& error) {
    // What was filed, changed or removed behind the register's back (a save
    // killed before its entry, a file edited by hand) is taken in first, so
    // that every match is as its file is and no file is missed. An archive
    // root that is not there (a share not mounted) is no reason to drop its
    // entries: they are shown as the register holds them.
    struct stat root {};
    if (stat(m_Root.c_str(), &root) == 0) {
        RebuildCounts counts;
        if (!Rebuild(counts, error)) {
            return 0;
        }
    }
    return Query(filter, found, error);
}

int CProtocolRegister::Entry(const std::string& relative, std::optional<RegisterProtocol>& found,
                             std::string& error) {
    SqlRows rows;
    found.reset();
    if (!m_pConnection->Run(std::string("SELECT ") + kProtocolColumns +
                                ", id FROM protocols WHERE archive = ? AND path = ?",
                            {m_Archive, relative}, &rows, error)) {
        return 0;
    }
    if (rows.empty()) {
        return 1;
    }
    RegisterProtocol entry = ProtocolOfRow(rows[0]);
    int64_t nId = Number(rows[0], 14);
    rows.clear();
    if (!m_pConnection->Run("SELECT operation, slot, name, value, unit, verdict FROM "
                            "protocol_elements WHERE protocol_id = ? ORDER BY operation, slot",
                            {nId}, &rows, error)) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        entry.m_Elements.push_back({int(Number(row, 0)), int(Number(row, 1)), Column(row, 2),
                                    Column(row, 3), Column(row, 4), Column(row, 5)});
    }
    found = std::move(entry);
    return 1;
}

int CProtocolRegister::AddCorrection(const CorrectionEntry& entry, std::string& error) {
    return m_pConnection->Run(
        "INSERT INTO corrections (archive, path, at, at_utc, os_user, host, field, old_value, "
        "new_value, sha256_before, sha256_after, kept) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?) ON CONFLICT (archive, path, kept) DO NOTHING",
        {entry.m_Archive, entry.m_Path, entry.m_At, entry.m_nAtUtc, entry.m_User, entry.m_Host,
         entry.m_Field, entry.m_OldValue, entry.m_NewValue, entry.m_ShaBefore, entry.m_ShaAfter,
         entry.m_Kept},
        nullptr, error);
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
    // In the order they were made: a kept version's name ends in the time of
    // its correction. A correction the register learnt late (from its intent
    // or the journal, after the server came back) is inserted after later
    // ones.
    SqlRows rows;
    if (!m_pConnection->Run(
            "SELECT archive, path, at, at_utc, os_user, host, field, old_value, new_value, "
            "sha256_before, sha256_after, kept FROM corrections WHERE archive = ? AND path = ? "
            "ORDER BY kept, id",
            {m_Archive, relative}, &rows, error)) {
        return 0;
    }
    entries.clear();
    for (const SqlRow& row : rows) {
        entries.push_back({Column(row, 0), Column(row, 1), Column(row, 2), Number(row, 3),
                           Column(row, 4), Column(row, 5), Column(row, 6), Column(row, 7),
                           Column(row, 8), Column(row, 9), Column(row, 10), Column(row, 11)});
    }
    return 1;
}

int CProtocolRegister::FindHeld(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                                std::string& error) {
    return Query(filter, found, error);
}

}  // namespace lumbra
