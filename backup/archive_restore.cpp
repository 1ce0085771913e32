/*
 * Fills an empty archive root and an empty register from a backup copy. A run checks the copy, the
 * root and the register, reads the rows into memory, puts the files in place, enters the rows and
 * removes the restore mark. The mark reaches the root in the same rename as the files and goes
 * only once the register has its rows, so a root holding it belongs to an unfinished restore. A
 * run that finds it compares the files with the copy instead of writing them, then does whatever
 * steps are left.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "backup/archive_backup.h"
#include "backup/backup_files.h"
#include "backup/backup_manifest.h"
#include "backup/register_snapshot.h"
#include "platform/sha256.h"

namespace lumbra {

namespace {

// The slash keeps a sibling such as "archive-x/a" from matching, and cutting the prefix off
// "archive/history/a" leaves "history/a", the path under the root.
const std::string kArchivePrefix = std::string(kCopyArchiveFolder) + "/";
// The folder a restore writes in: "." + the root's name + this + 6 characters.
constexpr const char* kFreshSuffix = ".restoring-";

// Serves one Run only: the counts, problems and tables are added to and never reset here.
class CRestore {
  public:
    CRestore(CProtocolRegister& reg, const std::string& source, RestoreResult& result)
        : m_Reg(reg), m_Source(source), m_Root(reg.ArchiveRoot()), m_Result(result) {}
    // Closing the descriptor drops the folder's lock. It is held past the rename, since a flock
    // belongs to the open folder and not to its name.
    ~CRestore() {
        if (m_hFreshLock >= 0) {
            close(m_hFreshLock);
        }
    }
    // A copy would close the same descriptor a second time.
    CRestore(const CRestore&) = delete;
    CRestore& operator=(const CRestore&) = delete;

    int Run(std::string& error) {
        if (!CheckCopy(m_Source, m_Manifest, m_Result.m_Problems)) {
            error = m_Source + " is no whole backup, nothing was restored:";
            return 0;
        }
        if (m_Manifest.m_nSchema > kRegisterSchemaVersion) {
            error = m_Source + " holds a register of schema version " +
                    std::to_string(m_Manifest.m_nSchema) + ", newer than this program's " +
                    std::to_string(kRegisterSchemaVersion);
            return 0;
        }
        // Looked for first, because a root with the mark in it is never empty and would otherwise
        // be refused just below.
        const bool bCutOff = access((m_Root + "/" + kRestoreMark).c_str(), F_OK) == 0;
        if (!bCutOff && !FolderIsEmpty(m_Root)) {
            error = m_Root + " is not empty: a restore fills an empty archive root only";
            return 0;
        }
        bool bHolds = false;
        if (!HoldsArchive(m_Reg.Connection(), m_Reg.Archive(), bHolds, error)) {
            return 0;
        }
        // Rows together with the mark mean the earlier run stopped between its commit and the
        // removal of the mark; the load below is then skipped, so nothing is entered twice.
        if (bHolds && !bCutOff) {
            error = HeldError();
            return 0;
        }
        // The rows are read before any file is placed: a table that cannot be read or parsed ends
        // the run with the root untouched.
        if (!ReadRows(error) || !(bCutOff ? CheckFilesInPlace(error) : PlaceFiles(error))) {
            return 0;
        }
        if (!bHolds) {
            // Rows that came in since the look above are a cut-off
            // restore's, whose commit was still under way, or another's.
            if (!LoadRegisterRows(m_Reg.Connection(), m_Snapshot, m_Reg.Archive(), bHolds, error)) {
                error = "the register cannot take the copy's rows: " + error;
                return 0;
            }
            if (bHolds && !bCutOff) {
                error = HeldError();
                return 0;
            }
        }
        // If this fails, the next run finds both mark and rows, checks the files again and comes
        // straight back here. A mark already gone counts as removed.
        if (unlink((m_Root + "/" + kRestoreMark).c_str()) != 0 && errno != ENOENT) {
            error = m_Root + "/" + kRestoreMark + ": " + std::strerror(errno);
            return 0;
        }
        // Must follow the unlink, which itself sets the root's time of change to now.
        SetFolderTimes();
        SyncFolder(m_Root);
        m_Result.m_bFinished = bCutOff;
        return 1;
    }

  private:
    std::string HeldError() const {
        return "the register already holds entries of the archive " + m_Reg.Archive() +
               ": a restore fills an empty register only";
    }

    // Each folder the register noted gets the time of change it noted, last
    // (every file is in place, the mark gone): the first find after the
    // restore reads none of them again, and the rows stay as they were.
    void SetFolderTimes() {
        const TableRows* pFolders = m_Snapshot.Table("archive_folders");
        const int nPath = pFolders != nullptr ? pFolders->Column("path") : -1;
        const int nMtime = pFolders != nullptr ? pFolders->Column("mtime_ns") : -1;
        if (nPath < 0 || nMtime < 0) {
            return;
        }
        for (const SqlRow& row : pFolders->m_Rows) {
            const std::string relative = row[size_t(nPath)].value_or("");
            const int64_t nNs =
                std::strtoll(row[size_t(nMtime)].value_or("0").c_str(), nullptr, 10);
            // Splits nanoseconds into seconds and the rest: 5000000007 gives 5 s and 7 ns. The
            // first entry is the access time, the second the time of change; both get the same
            // value.
            const struct timespec times[2] = {{time_t(nNs / 1000000000), long(nNs % 1000000000)},
                                              {time_t(nNs / 1000000000), long(nNs % 1000000000)}};
            // An empty path in the rows stands for the root itself.
            const std::string folder = relative.empty() ? m_Root : m_Root + "/" + relative;
            utimensat(AT_FDCWD, folder.c_str(), times, 0);
        }
    }

    // Every table in kSnapshotTables must have its file in the copy; one that is missing fails the
    // restore. The counts are of rows read from the copy, so they are also right when a finishing
    // run enters none.
    int ReadRows(std::string& error) {
        for (const char* pTable : kSnapshotTables) {
            TableRows table;
            table.m_Name = pTable;
            std::string text;
            const std::string path = m_Source + "/" + kSnapshotFolder + "/" + pTable + ".jsonl";
            if (!ReadFileBytes(path, text, error) || !ParseTableJsonLines(text, table, error)) {
                return 0;
            }
            if (table.m_Name == "protocols") {
                m_Result.m_nProtocols = int(table.m_Rows.size());
            } else if (table.m_Name == "corrections") {
                m_Result.m_nCorrections = int(table.m_Rows.size());
            }
            m_Snapshot.m_Tables.push_back(std::move(table));
        }
        return 1;
    }

    // The folders that restores killed while they wrote left beside the
    // root: those whose lock nobody holds.
    void RemoveLeftFolders(const std::filesystem::path& root) {
        // For a root /data/bench this is ".bench.restoring-", 17 characters, so only names of 23
        // characters are looked at, such as ".bench.restoring-a1B2c3".
        const std::string prefix = "." + root.filename().string() + kFreshSuffix;
        std::error_code failure;
        for (const auto& entry : std::filesystem::directory_iterator(root.parent_path(), failure)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6 ||
                !entry.is_directory(failure) || entry.is_symlink(failure)) {
                continue;
            }
            // LOCK_NB makes a folder still being written fail at once instead of holding this
            // restore up. The lock is kept until the removal is done.
            int fd = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // The copy's files in a folder beside the root, renamed into its place
    // with the mark in it. The folder is locked while it is written, so that
    // a later restore tells one left by a kill from one at work.
    int PlaceFiles(std::string& error) {
        const std::filesystem::path root(m_Root);
        std::error_code failure;
        std::filesystem::create_directories(root.parent_path(), failure);
        RemoveLeftFolders(root);
        // mkdtemp replaces the six X in place, so the string must be writable. Lying beside the
        // root, the folder can be renamed over it in one step, which would not work across file
        // systems.
        std::string name =
            (root.parent_path() / ("." + root.filename().string() + kFreshSuffix + "XXXXXX"))
                .string();
        if (failure || mkdtemp(name.data()) == nullptr) {
            error = root.parent_path().string() + ": " +
                    (failure ? failure.message() : std::strerror(errno));
            return 0;
        }
        const std::string fresh = name;
        m_hFreshLock = open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_hFreshLock >= 0) {
            flock(m_hFreshLock, LOCK_EX);
        }
        // For failures up to and including the rename: takes the half-written folder away and
        // yields the 0 to return. After the rename there is nothing left under this name.
        auto failed = [&fresh] {
            std::error_code ignored;
            std::filesystem::remove_all(fresh, ignored);
            return 0;
        };
        // The copy's register files are passed over here; the rows come from ReadRows.
        for (const ManifestFile& file : m_Manifest.m_Files) {
            if (file.m_Path.rfind(kArchivePrefix, 0) != 0) {
                continue;
            }
            const std::string relative = file.m_Path.substr(kArchivePrefix.size());
            const std::string from = m_Source + "/" + file.m_Path;
            std::string bytes;
            struct stat status {};
            if (stat(from.c_str(), &status) != 0 || !ReadFileBytes(from, bytes, error)) {
                error = error.empty() ? from + ": " + std::strerror(errno) : error;
                return failed();
            }
            // CheckCopy read the file earlier, so the very bytes about to be written are hashed
            // again.
            if (Sha256Hex(bytes) != file.m_Sha256) {
                error = file.m_Path + ": changed while it was restored";
                return failed();
            }
            // The file keeps the time of change it has in the copy, not the time of the restore.
            if (!WriteNewFile(fresh + "/" + relative, bytes, MtimeNs(status), error)) {
                return failed();
            }
            ++m_Result.m_nFiles;
        }
        // Its text names the copy, but Run tests only that the mark exists.
        if (!WriteNewFile(fresh + "/" + kRestoreMark, m_Source + "\n",
                          int64_t(std::time(nullptr)) * 1000000000, error)) {
            return failed();
        }
        // On the disk before the rename, or a power cut could leave a root in place whose files
        // are not.
        SyncTree(fresh);
        // An empty root folder is replaced, a missing one made.
        if (rename(fresh.c_str(), m_Root.c_str()) != 0) {
            // A root that gained an entry since Run looked ends here too: rename does not replace
            // a folder that is not empty.
            error = m_Root + ": " + std::strerror(errno);
            return failed();
        }
        // The new name is an entry of the parent folder, so that is what has to be synced.
        SyncFolder(root.parent_path().string());
        return 1;
    }

    // A restore cut off after its files were in place: they must be the
    // copy's, exactly.
    int CheckFilesInPlace(std::string& error) {
        // Digests by path under the root. The walk strikes out each file it meets, so what remains
        // at the end is missing from the root.
        std::map<std::string, std::string> listed;
        for (const ManifestFile& file : m_Manifest.m_Files) {
            if (file.m_Path.rfind(kArchivePrefix, 0) == 0) {
                listed.emplace(file.m_Path.substr(kArchivePrefix.size()), file.m_Sha256);
            }
        }
        std::vector<std::string>& problems = m_Result.m_Problems;
        if (!WalkTree(
                m_Root,
                [&](const std::string& relative, const struct stat&) {
                    std::string bytes;
                    std::string why;
                    auto found = listed.find(relative);
                    // The mark is not in the manifest and would otherwise be reported as a stray
                    // file.
                    if (relative == kRestoreMark) {
                        return true;
                    }
                    if (found == listed.end()) {
                        problems.push_back(relative + ": not in the copy");
                    } else if (!ReadFileBytes(m_Root + "/" + relative, bytes, why) ||
                               Sha256Hex(bytes) != found->second) {
                        problems.push_back(relative + ": not as in the copy");
                    }
                    // Struck out even when the bytes differ, or the file would be reported a
                    // second time as missing.
                    if (found != listed.end()) {
                        listed.erase(found);
                    }
                    // Going on after a mismatch lets one run list every problem.
                    return true;
                },
                error)) {
            return 0;
        }
        for (const auto& [relative, digest] : listed) {
            problems.push_back(relative + ": missing");
        }
        // Nothing is mended: files and mark stay as they are, and the rows are not entered.
        if (!problems.empty()) {
            error = m_Root + " holds a restore that was cut off, and its files are not the copy's:";
            return 0;
        }
        m_Result.m_nFiles = int(m_Manifest.m_Files.size());
        return 1;
    }

    CProtocolRegister& m_Reg;
    const std::string m_Source;
    const std::string m_Root;
    RestoreResult& m_Result;
    BackupManifest m_Manifest;
    RegisterSnapshot m_Snapshot;
    // Stays -1 in a run that finishes a cut-off restore, which writes no folder.
    int m_hFreshLock = -1;  // the lock of the folder the files are written in
};

}  // namespace

int RestoreArchive(CProtocolRegister& reg, const std::string& source, RestoreResult& result,
                   std::string& error) {
    // Emptied first, so that a result used before does not bring in old counts or problems.
    result = {};
    return CRestore(reg, source, result).Run(error);
}

}  // namespace lumbra
