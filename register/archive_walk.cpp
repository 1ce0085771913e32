#include "register/archive_walk.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include "documents/protocol_markers.h"
#include "documents/report_companions.h"
#include "register/archive_paths.h"
#include "register/protocol_facts.h"
#include "register/walk_readers.h"

namespace lumbra {

namespace {

namespace fs = std::filesystem;

// Files indexed in one transaction of a rebuild.
constexpr int kRebuildBatch = 500;
constexpr int kMostWalkReaders = 8;
// Entries of a fresh walk inserted at a time into a register on a server.
constexpr size_t kInsertBatch = 1000;

bool StampIsHeld(const std::string& path, const HeldEntry& held) {
    int64_t nSize = 0;
    int64_t nMtimeNs = 0;
    return FileStamp(path, nSize, nMtimeNs) && nSize == held.m_nSize && nMtimeNs == held.m_nMtimeNs;
}

// A file's entry indexed anew keeps the time of saving it has; a new one
// takes it from its day folder and the file's time.
void SetSavedTimeOf(RegisterProtocol& entry, const HeldEntry* pHeld) {
    if (pHeld == nullptr) {
        SetSavedTime(entry, SavedTimeOfFile(entry.m_Path, entry.m_nMtimeNs));
        return;
    }
    entry.m_SavedAt = pHeld->m_SavedAt;
    entry.m_nSavedDay = pHeld->m_nSavedDay;
    entry.m_nSavedUtc = pHeld->m_nSavedUtc;
}

FileStanding Standing(const WalkedFile& file, RegisterProtocol& entry) {
    // An entry an older program read lacks what this one reads out of its
    // file: it is indexed anew, whatever its stamp and content.
    const HeldEntry* pHeld = file.m_pHeld;
    const bool bCurrent = pHeld != nullptr && pHeld->m_nReadVersion >= kProtocolReadVersion;
    if (bCurrent && StampIsHeld(file.m_Path, *pHeld)) {
        return FileStanding::kAsHeld;
    }
    int nError = 0;
    if (!ReadProtocolFacts(file.m_Path, file.m_Relative, entry, nError, file.m_bRecordThere)) {
        return FileStanding::kUnreadable;
    }
    return bCurrent && pHeld->m_Sha256 == entry.m_Sha256 ? FileStanding::kTouched
                                                         : FileStanding::kNewOrChanged;
}

}  // namespace

WalkedRead ReadWalkedFile(const WalkedFile& file, const std::string& archive) {
    WalkedRead read;
    read.m_Standing = Standing(file, read.m_Entry);
    read.m_Entry.m_Archive = archive;
    return read;
}

int DefaultWalkReaders() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int nCpus = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(nCpus, 1, kMostWalkReaders);
}

int CRebuildBatch::BeginFresh(bool& bFresh, std::string& error) {
    bFresh = false;
    if (!Begun(error)) {
        return 0;
    }
    // Another program's writes wait until this transaction ends: the
    // register is still empty when its rows go in. (SQLite's write lock is
    // the transaction's already.)
    if (m_Connection.Engine() == SqlEngine::kPostgres &&
        !m_Connection.Run("LOCK TABLE protocols IN SHARE ROW EXCLUSIVE MODE", {}, nullptr, error)) {
        return 0;
    }
    bool bEmpty = false;
    if (!HoldsNoProtocol(m_Connection, bEmpty, error)) {
        return 0;
    }
    if (bEmpty && !DropProtocolIndexes(m_Connection, m_Indexes, error)) {
        return 0;
    }
    m_bFresh = bEmpty;
    bFresh = bEmpty;
    return 1;
}

int CRebuildBatch::Begun(std::string& error) {
    if (m_Transaction) {
        return 1;
    }
    if (!m_Transaction.emplace(m_Connection, error).Begun()) {
        m_Transaction.reset();
        return 0;
    }
    return 1;
}

int CRebuildBatch::Counted(std::string& error) {
    return ++m_nInBatch < kRebuildBatch || m_bFresh || Flush(error);
}

int CRebuildBatch::Store(const RegisterProtocol& entry, std::string& error) {
    // A statement to a server waits for its answer: a fresh walk's entries
    // go there many in one stream. SQLite's statements run in the process
    // and cost no round trip.
    if (m_bFresh && m_Connection.Engine() == SqlEngine::kPostgres) {
        m_Pending.push_back(entry);
        return m_Pending.size() < kInsertBatch || InsertPending(error);
    }
    return Begun(error) && StoreProtocol(m_Connection, entry, error, m_bFresh) && Counted(error);
}

int CRebuildBatch::InsertPending(std::string& error) {
    if (!m_Pending.empty() && !InsertNewProtocols(m_Connection, m_Pending, error)) {
        return 0;
    }
    m_Pending.clear();
    return 1;
}

int CRebuildBatch::StoreStamp(const RegisterProtocol& entry, std::string& error) {
    return Begun(error) && lumbra::StoreStamp(m_Connection, entry, error) && Counted(error);
}

int CRebuildBatch::Flush(std::string& error) {
    if (!InsertPending(error)) {
        return 0;
    }
    if (m_bFresh && !CreateIndexes(m_Connection, m_Indexes, error)) {
        return 0;
    }
    if (m_Transaction && !m_Transaction->Commit(error)) {
        return 0;
    }
    // A server plans its statements from what it knows of each table's
    // contents, which a whole register loaded at once leaves empty until its
    // autovacuum comes by: the statistics of 100 000 protocols took 2.4 s
    // instead of 0.4 s right after such a rebuild. What it learns is only a
    // help: the entries are in whether or not it can.
    if (m_bFresh && m_Connection.Engine() == SqlEngine::kPostgres) {
        std::string ignored;
        m_Connection.Run("ANALYZE protocols, protocol_elements", {}, nullptr, ignored);
    }
    m_Transaction.reset();
    m_nInBatch = 0;
    m_bFresh = false;
    m_Indexes.clear();
    return 1;
}

int CArchiveWalk::Run(std::string& error, int nReaders) {
    // A walk that fails part way has not seen the whole archive: what it
    // indexed is kept, but the caller drops no entry for a file it did not
    // reach.
    std::error_code failure;
    std::string folder;
    for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
        folder = m_Root + "/" + pMode;
        List(folder, nullptr, failure);
        if (failure == std::errc::no_such_file_or_directory) {
            failure.clear();  // no protocols of this mode yet
        }
        if (failure) {
            break;
        }
    }
    // Only a register without any entry can take plain inserts; one with
    // entries of this archive (a rebuild again) or of another bench's
    // upserts as before.
    bool bFresh = false;
    if (m_Held.empty() && !m_Listed.empty() && !m_Batch.BeginFresh(bFresh, error)) {
        return 0;
    }
    return IndexListed(nReaders > 0 ? nReaders : DefaultWalkReaders(), error) &&
           Finish(folder, failure, error);
}

int CArchiveWalk::Finish(const std::string& folder, const std::error_code& failure,
                         std::string& error) {
    if (!m_Batch.Flush(error)) {
        return 0;
    }
    if (failure) {
        error = folder + ": " + failure.message();
        return 0;
    }
    return 1;
}

void CArchiveWalk::List(const std::string& folder, std::vector<std::string>* pSubfolders,
                        std::error_code& failure) {
    // Each folder is held open until the walk below it is done, as a walk
    // down the tree holds its way: one that cannot (no descriptor left)
    // fails there and has not seen the whole archive.
    const int nHeld = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nHeld < 0 && errno != EACCES) {
        failure.assign(errno, std::generic_category());
        return;
    }
    struct CloseHeld {
        int m_nFd;
        ~CloseHeld() {
            if (m_nFd >= 0) {
                close(m_nFd);
            }
        }
    } held{nHeld};
    // Each entry with its name, in the order of the names whatever order the
    // file system lists them in: protocols saved in the same second are then
    // indexed, and found, in the same order on every machine. The sorted
    // names also tell which protocols have a run record beside them without
    // a try to open one.
    std::vector<std::pair<std::string, fs::directory_entry>> listed;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, failure);
    for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
        listed.emplace_back(it->path().filename().string(), *it);
    }
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(listed.size());
    for (const auto& [name, item] : listed) {
        names.push_back(name);
    }
    std::vector<std::string> below;
    for (const auto& [name, item] : listed) {
        std::error_code ignored;
        // As the recursive iterator goes: into folders, not through links.
        if (item.is_directory(ignored) && !item.is_symlink(ignored)) {
            (pSubfolders != nullptr ? *pSubfolders : below).push_back(item.path().string());
        } else {
            Visit(item, names);
        }
    }
    if (pSubfolders != nullptr) {
        for (std::string& path : *pSubfolders) {
            path = fs::path(path).filename().string();
        }
        return;
    }
    for (const std::string& path : below) {
        if (failure) {
            return;
        }
        List(path, nullptr, failure);
    }
}

int CArchiveWalk::WalkFiles(const std::string& folder, std::vector<std::string>& subfolders,
                            std::string& error) {
    std::error_code failure;
    List(folder, &subfolders, failure);
    // The files of one folder are few: read here, as they are listed.
    return IndexListed(1, error) && Finish(folder, failure, error);
}

void CArchiveWalk::Visit(const fs::directory_entry& item, const std::vector<std::string>& names) {
    const fs::path& file = item.path();
    if (file.extension() != ".htm") {
        return;
    }
    std::error_code unreadable;
    const bool bRegular = item.is_regular_file(unreadable);
    if (unreadable == std::errc::no_such_file_or_directory) {
        return;  // gone since the walk saw it: its entry goes too
    }
    std::string path = file.string();
    std::string relative = path.substr(m_Root.size() + 1);
    // One file the walk cannot read (a link that loops) or name (not UTF-8,
    // which the register's texts are) stops nothing else.
    if (unreadable || !IsUtf8(relative)) {
        Skip(path, relative, unreadable ? unreadable.message() : "the name is not UTF-8");
        return;
    }
    if (!bRegular) {
        return;
    }
    const std::string record = CompanionPath(file.filename().string(), kRecordExtension);
    const bool bRecordThere = std::binary_search(names.begin(), names.end(), record);
    const HeldEntry* pHeld = Seen(relative);
    m_Listed.push_back({std::move(path), std::move(relative), pHeld, bRecordThere});
}

void CArchiveWalk::Skip(const std::string& path, const std::string& relative,
                        const std::string& why) {
    m_Counts.m_Skipped.push_back(path + ": " + why);
    Seen(relative);  // an entry the register holds for it stays
}

HeldEntry* CArchiveWalk::Seen(const std::string& relative) {
    auto found = m_Held.find(relative);
    if (found == m_Held.end()) {
        return nullptr;
    }
    found->second.m_bSeen = true;
    return &found->second;
}

int CArchiveWalk::IndexListed(int nReaders, std::string& error) {
    {
        // The readers look at the list until they are joined, at the end of
        // this block: only then may it change.
        CWalkReaders readers(m_Listed, m_Archive, nReaders);
        for (std::size_t i = 0; i < m_Listed.size(); ++i) {
            WalkedRead read = readers.Next();
            if (!Index(read, m_Listed[i].m_pHeld, error)) {
                return 0;
            }
        }
    }
    m_Listed.clear();
    return 1;
}

int CArchiveWalk::Index(WalkedRead& read, const HeldEntry* pHeld, std::string& error) {
    if (read.m_Standing == FileStanding::kTouched ||
        read.m_Standing == FileStanding::kNewOrChanged) {
        // The local time is the writer's: the C library's time zone is one
        // for the process, and mktime may read it anew.
        SetSavedTimeOf(read.m_Entry, pHeld);
    }
    switch (read.m_Standing) {
        case FileStanding::kUnreadable:
            return 1;
        case FileStanding::kAsHeld:
            ++m_Counts.m_nUnchanged;
            return 1;
        case FileStanding::kTouched:
            if (!m_Batch.StoreStamp(read.m_Entry, error)) {
                return 0;
            }
            ++m_Counts.m_nUnchanged;
            return 1;
        case FileStanding::kNewOrChanged:
            break;
    }
    if (!m_Batch.Store(read.m_Entry, error)) {
        return 0;
    }
    ++m_Counts.m_nIndexed;
    return 1;
}

}  // namespace lumbra
