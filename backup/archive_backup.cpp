#include "backup/archive_backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "backup/backup_files.h"
#include "backup/backup_manifest.h"
#include "backup/register_snapshot.h"
#include "documents/report_companions.h"
#include "platform/real_path.h"
#include "platform/sha256.h"
#include "register/archive_history.h"
#include "register/correction_intent.h"
#include "register/correction_journal.h"

namespace lumbra {

namespace {

// Tries of the register's moment: one is taken again when the journal
// appeared while it was taken, or when it caught a correction half entered.
constexpr int kSnapshotTries = 5;
// A correction at work finishes its record in a moment; a backup waits for
// it as long as the busy wait of the register.
constexpr int kRecordWaitMs = 60 * 1000;
// A save writes its protocol and then its register entry; a protocol that
// the moment's register does not hold and that changed this short a time
// before the moment, or after it, is a save at work or done since: it is
// left to the next copy, which is then of one moment (an older file that
// the register lacks, a hand copy, is copied as it is).
constexpr int64_t kSaveAtWorkNs = int64_t(kRecordWaitMs) * 1000000;

struct HeldProtocol {
    std::string m_Sha256;
    int64_t m_nMtimeNs = 0;
};

class CBackup {
  public:
    CBackup(CProtocolRegister& reg, const RegisterLocation& location, const std::string& dest,
            BackupResult& result)
        : m_Reg(reg),
          m_Location(location),
          m_Dest(dest),
          m_Root(reg.ArchiveRoot()),
          m_Result(result) {}

    int Run(std::string& error) {
        if (!PrepareDest(error)) {
            return 0;
        }
        // A moment that caught a correction between its two steps in the
        // register (its entry in, its protocol not yet indexed anew) is
        // taken again: the copy is of a register at rest.
        for (int nTry = 1;; ++nTry) {
            if (!TakeMoment(error) || !CopyRegisterRows(error)) {
                return 0;
            }
            if (!m_bCaughtCorrection || nTry == kSnapshotTries) {
                break;
            }
            if (!EmptyDest(error)) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * nTry));
        }
        if (!CopyJournal(error) || !CopyTree(error)) {
            return 0;
        }
        if (!CopyKeptVersions(error) || !WriteManifest(error)) {
            return 0;
        }
        BackupManifest manifest;
        std::vector<std::string> problems;
        if (!CheckCopy(m_Dest, manifest, problems)) {
            error = "the copy does not match its manifest:";
            for (const std::string& problem : problems) {
                error += "\n  " + problem;
            }
            return 0;
        }
        m_Result.m_nFiles = int(m_Manifest.m_Files.size());
        return 1;
    }

  private:
    int PrepareDest(std::string& error) {
        if (!FolderIsEmpty(m_Dest)) {
            error = m_Dest + " is not empty: a backup goes into a new or empty folder";
            return 0;
        }
        std::error_code failure;
        std::filesystem::create_directories(m_Dest, failure);
        const std::string real = RealPath(m_Dest);
        if (failure || real.empty()) {
            error = m_Dest + ": " + (failure ? failure.message() : std::strerror(errno));
            return 0;
        }
        if (access((m_Root + "/" + kRestoreMark).c_str(), F_OK) == 0) {
            error = m_Root + " holds a restore that was cut off (" + kRestoreMark +
                    "): run that restore again first";
            return 0;
        }
        const std::string root = RealPath(m_Root);
        if (!root.empty() && (real == root || real.rfind(root + "/", 0) == 0)) {
            error = m_Dest + " is inside the archive root " + m_Root;
            return 0;
        }
        return 1;
    }

    int EmptyDest(std::string& error) {
        std::error_code failure;
        for (const auto& entry : std::filesystem::directory_iterator(m_Dest, failure)) {
            std::filesystem::remove_all(entry.path(), failure);
            if (failure) {
                break;
            }
        }
        if (failure) {
            error = m_Dest + ": " + failure.message();
            return 0;
        }
        m_Manifest = {};
        m_Snapshot = {};
        m_Held.clear();
        m_Kept.clear();
        m_Result = {};
        m_bCaughtCorrection = false;
        return 1;
    }

    // The register's rows and the journal of one moment: the rows are taken
    // while the journal's lock keeps every correction from appending, and a
    // correction appends before it enters the register, so the journal then
    // holds a line for every correction the rows hold.
    int TakeMoment(std::string& error) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        m_nMomentNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
        const std::string journal = m_Root + "/" + kJournalName;
        for (int nTry = 0; nTry < kSnapshotTries; ++nTry) {
            int fd = open(journal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno != ENOENT) {
                error = journal + ": " + std::strerror(errno);
                return 0;
            }
            int nDone = 1;
            if (fd >= 0) {
                while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
                }
                nDone = ReadOpenJournal(fd, error);
            }
            nDone = nDone && TakeRows(error);
            if (fd >= 0) {
                close(fd);
            }
            if (!nDone) {
                return 0;
            }
            if (fd >= 0 || access(journal.c_str(), F_OK) != 0) {
                m_bJournal = fd >= 0;
                return 1;
            }
            std::filesystem::remove(m_Dest + "/" + kCopySqliteRegister);  // again, with its lock
        }
        error = journal + " keeps appearing and going";
        return 0;
    }

    int ReadOpenJournal(int fd, std::string& error) {
        struct stat status {};
        if (fstat(fd, &status) != 0) {
            error = std::string(kJournalName) + ": " + std::strerror(errno);
            return 0;
        }
        m_nJournalMtimeNs = MtimeNs(status);
        m_Journal.clear();
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            ssize_t n = pread(fd, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = std::string(kJournalName) + ": " + std::strerror(errno);
                return 0;
            }
            if (n == 0) {
                return 1;
            }
            m_Journal.append(buffer, size_t(n));
            at += n;
        }
    }

    int TakeRows(std::string& error) {
        if (m_Reg.Connection().Engine() == SqlEngine::kSqlite) {
            m_Manifest.m_Engine = "sqlite";
            return CopySqliteRegister(m_Location.m_Target, m_Dest + "/" + kCopySqliteRegister,
                                      m_Reg.Archive(), m_Snapshot, error);
        }
        m_Manifest.m_Engine = "postgres";
        return TakeRegisterRows(m_Reg.Connection(), m_Reg.Archive(), m_Snapshot, error);
    }

    int CopyRegisterRows(std::string& error) {
        if (m_Manifest.m_Engine == "sqlite" && !ListWritten(kCopySqliteRegister, error)) {
            return 0;
        }
        for (const TableRows& table : m_Snapshot.m_Tables) {
            const std::string relative =
                std::string(kSnapshotFolder) + "/" + table.m_Name + ".jsonl";
            if (!Write(relative, TableJsonLines(table), 0, error)) {
                return 0;
            }
        }
        if (const TableRows* pProtocols = m_Snapshot.Table("protocols")) {
            const int nPath = pProtocols->Column("path");
            const int nSha = pProtocols->Column("sha256");
            const int nMtime = pProtocols->Column("mtime_ns");
            for (const SqlRow& row : pProtocols->m_Rows) {
                m_Held[row[size_t(nPath)].value_or("")] = {
                    row[size_t(nSha)].value_or(""),
                    std::strtoll(row[size_t(nMtime)].value_or("0").c_str(), nullptr, 10)};
            }
            m_Result.m_nProtocols = int(pProtocols->m_Rows.size());
        }
        if (const TableRows* pCorrections = m_Snapshot.Table("corrections")) {
            const int nKept = pCorrections->Column("kept");
            const int nPath = pCorrections->Column("path");
            const int nBefore = pCorrections->Column("sha256_before");
            const int nAfter = pCorrections->Column("sha256_after");
            std::map<std::string, std::pair<std::string, std::string>> last;  // by path
            for (const SqlRow& row : pCorrections->m_Rows) {                  // oldest first
                m_Kept.insert(row[size_t(nKept)].value_or(""));
                last[row[size_t(nPath)].value_or("")] = {row[size_t(nBefore)].value_or(""),
                                                         row[size_t(nAfter)].value_or("")};
            }
            // A protocol still as before its last correction: the moment fell
            // between the correction's entry and the protocol's new index.
            for (const auto& [path, shas] : last) {
                auto held = m_Held.find(path);
                m_bCaughtCorrection =
                    m_bCaughtCorrection || (held != m_Held.end() && shas.first != shas.second &&
                                            held->second.m_Sha256 == shas.first);
            }
            m_Result.m_nCorrections = int(pCorrections->m_Rows.size());
        }
        SqlRows schema;
        if (!m_Reg.Connection().Run("SELECT max(version) FROM register_schema", {}, &schema,
                                    error)) {
            return 0;
        }
        m_Manifest.m_nSchema = std::atoi(schema.at(0).at(0).value_or("0").c_str());
        m_Manifest.m_Archive = m_Reg.Archive();
        return 1;
    }

    // The journal of the moment, and the kept versions its lines name. It
    // ends with the last correction the register holds: a correction appends
    // its line just before it enters the register, and one caught between
    // the two is left out as a correction after the moment. A register
    // that holds no correction (lost, or emptied) takes the whole journal.
    int CopyJournal(std::string& error) {
        if (!m_bJournal) {
            return 1;
        }
        if (!m_Kept.empty()) {
            size_t nCut = 0;
            for (size_t at = 0; at < m_Journal.size();) {
                size_t nEnd = m_Journal.find('\n', at);
                nEnd = nEnd == std::string::npos ? m_Journal.size() : nEnd + 1;
                nlohmann::json object =
                    nlohmann::json::parse(m_Journal.substr(at, nEnd - at), nullptr, false);
                if (object.is_object() && m_Kept.count(JsonText(object, "kept"))) {
                    nCut = nEnd;
                }
                at = nEnd;
            }
            m_Journal.resize(nCut);
        }
        const std::string relative = std::string(kCopyArchiveFolder) + "/" + kJournalName;
        if (!Write(relative, m_Journal, m_nJournalMtimeNs, error)) {
            return 0;
        }
        std::vector<CorrectionEntry> entries;
        int nError = 0;
        if (!ReadJournal(m_Dest + "/" + relative, entries, nError)) {
            error = std::string(kJournalName) + ": " + std::strerror(nError);
            return 0;
        }
        for (const CorrectionEntry& entry : entries) {
            m_Kept.insert(entry.m_Kept);
        }
        return 1;
    }

    int CopyTree(std::string& error) {
        const std::string history = std::string(kHistoryFolder) + "/";
        std::string why;
        int nDone = WalkTree(
            m_Root,
            [&](const std::string& relative, const struct stat& status) {
                const std::string name = std::filesystem::path(relative).filename().string();
                if (relative == kJournalName || relative.rfind(history, 0) == 0 ||
                    name.rfind(".lumbra-new-", 0) == 0) {
                    return true;  // of the moment, or a write not yet done
                }
                if (!S_ISREG(status.st_mode)) {
                    m_Result.m_Notes.push_back(relative + ": not a file, not copied");
                    return true;
                }
                auto held = m_Held.find(relative);
                // A protocol by the walk's rule: its extension.
                if (held == m_Held.end() && std::filesystem::path(name).extension() == ".htm" &&
                    MtimeNs(status) >= m_nMomentNs - kSaveAtWorkNs) {
                    m_Result.m_Notes.push_back(relative +
                                               ": saved since the copy's moment, left to the next");
                    return true;
                }
                int nCopied = held == m_Held.end() ? CopyAsIs(relative, status, why)
                                                   : CopyProtocol(relative, held->second, why);
                if (!nCopied) {
                    m_bFailed = true;
                    return false;
                }
                return true;
            },
            error);
        if (m_bFailed) {
            error = why;
            return 0;
        }
        return nDone;
    }

    int CopyAsIs(const std::string& relative, const struct stat& status, std::string& error) {
        std::string bytes;
        if (!ReadFileBytes(m_Root + "/" + relative, bytes, error)) {
            if (errno == ENOENT) {
                return 1;  // removed meanwhile
            }
            return 0;
        }
        return Write(std::string(kCopyArchiveFolder) + "/" + relative, bytes, MtimeNs(status),
                     error);
    }

    // A protocol the register holds: as the register knows it. One that a
    // correction changed since the moment is copied from the version that
    // correction kept; one changed otherwise (by hand) is copied as it is.
    int CopyProtocol(const std::string& relative, const HeldProtocol& held, std::string& error) {
        const std::string path = m_Root + "/" + relative;
        const std::string target = std::string(kCopyArchiveFolder) + "/" + relative;
        std::string bytes;
        struct stat status {};
        if (stat(path.c_str(), &status) == 0 && ReadFileBytes(path, bytes, error) &&
            Sha256Hex(bytes) == held.m_Sha256) {
            return Write(target, bytes, MtimeNs(status), error);
        }
        // Changed since the moment. A correction that replaced the file
        // writes its journal line next, while its writer still holds the
        // lock of its intent: until that line is there, the backup waits.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRecordWaitMs);
        for (;;) {
            const bool bAtWork = IntentAtWork(relative);
            if (stat(path.c_str(), &status) != 0 || !ReadFileBytes(path, bytes, error)) {
                m_Result.m_Notes.push_back(relative + ": gone, not copied");
                return 1;
            }
            std::string kept;
            if (Sha256Hex(bytes) == held.m_Sha256) {
                break;
            }
            if (KeptOfLaterCorrection(relative, held, kept)) {
                return Write(target, kept, held.m_nMtimeNs, error);
            }
            if (!bAtWork || std::chrono::steady_clock::now() > until) {
                break;  // changed otherwise: copied as it is
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Write(target, bytes, MtimeNs(status), error);
    }

    // Whether a correction of the protocol is at work: its intent is there
    // and its writer holds the intent's lock.
    bool IntentAtWork(const std::string& relative) {
        const std::string folder = m_Root + "/" + kPendingFolder;
        std::error_code failure;
        for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
            std::string text;
            std::string why;
            if (!ReadFileBytes(entry.path().string(), text, why)) {
                continue;
            }
            CorrectionEntry intent;
            if (!EntryOfJournalObject(nlohmann::json::parse(text, nullptr, false), intent) ||
                intent.m_Path != relative) {
                continue;
            }
            int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const bool bHeld = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (fd >= 0) {
                close(fd);
            }
            if (bHeld) {
                return true;
            }
        }
        return false;
    }

    // The bytes of the moment of a protocol corrected since: the version
    // kept by the first correction that the copy does not hold.
    bool KeptOfLaterCorrection(const std::string& relative, const HeldProtocol& held,
                               std::string& bytes) {
        std::vector<CorrectionEntry> entries;
        int nError = 0;
        if (!ReadJournal(m_Root + "/" + kJournalName, entries, nError)) {
            return false;
        }
        for (const CorrectionEntry& entry : entries) {
            std::string why;
            if (entry.m_Path == relative && !m_Kept.count(entry.m_Kept) &&
                entry.m_ShaBefore == held.m_Sha256 &&
                ReadFileBytes(m_Root + "/" + entry.m_Kept, bytes, why) &&
                Sha256Hex(bytes) == held.m_Sha256) {
                return true;
            }
        }
        return false;
    }

    int CopyKeptVersions(std::string& error) {
        for (const std::string& kept : m_Kept) {
            const std::string path = m_Root + "/" + kept;
            struct stat status {};
            if (kept.empty() || stat(path.c_str(), &status) != 0) {
                m_Result.m_Notes.push_back(kept + ": kept version missing, not copied");
                continue;
            }
            if (!CopyAsIs(kept, status, error)) {
                return 0;
            }
        }
        return 1;
    }

    // The manifest, whole or not at all: a fresh file renamed into place
    // once every file of the copy is on the disk.
    int WriteManifest(std::string& error) {
        std::sort(m_Manifest.m_Files.begin(), m_Manifest.m_Files.end(),
                  [](const ManifestFile& a, const ManifestFile& b) { return a.m_Path < b.m_Path; });
        SyncTree(m_Dest);
        const std::string fresh = m_Dest + "/." + kManifestName + ".new";
        const std::string text = ManifestText(m_Manifest);
        int fd = -1;
        if (!WriteNewFile(fresh, text, 0, error) ||
            (fd = open(fresh.c_str(), O_RDONLY | O_CLOEXEC)) < 0 || fsync(fd) != 0 ||
            rename(fresh.c_str(), (m_Dest + "/" + kManifestName).c_str()) != 0) {
            error = error.empty() ? fresh + ": " + std::strerror(errno) : error;
            if (fd >= 0) {
                close(fd);
            }
            return 0;
        }
        close(fd);
        SyncFolder(m_Dest);
        return 1;
    }

    int Write(const std::string& relative, const std::string& bytes, int64_t nMtimeNs,
              std::string& error) {
        if (!WriteNewFile(m_Dest + "/" + relative, bytes, nMtimeNs, error)) {
            return 0;
        }
        m_Manifest.m_Files.push_back({relative, Sha256Hex(bytes)});
        return 1;
    }

    // A file written by another hand (SQLite's backup).
    int ListWritten(const std::string& relative, std::string& error) {
        std::string bytes;
        if (!ReadFileBytes(m_Dest + "/" + relative, bytes, error)) {
            return 0;
        }
        m_Manifest.m_Files.push_back({relative, Sha256Hex(bytes)});
        return 1;
    }

    CProtocolRegister& m_Reg;
    const RegisterLocation& m_Location;
    const std::string m_Dest;
    const std::string m_Root;
    BackupResult& m_Result;
    BackupManifest m_Manifest;
    RegisterSnapshot m_Snapshot;
    std::map<std::string, HeldProtocol> m_Held;  // by relative path
    int64_t m_nMomentNs = 0;       // the wall clock when the register's moment was taken
    std::set<std::string> m_Kept;  // kept versions the copy holds
    bool m_bCaughtCorrection = false;
    std::string m_Journal;
    int64_t m_nJournalMtimeNs = 0;
    bool m_bJournal = false;
    bool m_bFailed = false;
};

}  // namespace

int BackupArchive(CProtocolRegister& reg, const RegisterLocation& location, const std::string& dest,
                  BackupResult& result, std::string& error) {
    result = {};
    return CBackup(reg, location, dest, result).Run(error);
}

}  // namespace lumbra
