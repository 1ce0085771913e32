/*
 * Brings the register into line with the archive's folders, walking the files of a folder only
 * when its modification time differs from the stamp noted for it. Run loads the stamps and scans
 * the mode folders; Scan compares one folder and goes on to its children, hands it to Changed when
 * the time differs, or to Gone when no folder is there. Changed and Gone share the held entries,
 * read at first need, and drop from the register those not met on disk. New stamps gather in
 * m_Noted and are stored once the scans have succeeded.
 */
#include "register/folder_catch_up.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "documents/protocol_markers.h"
#include "platform/text.h"
#include "register/archive_walk.h"

namespace lumbra {

namespace {

// Takes st_mtim, not st_ctim: a folder's mtime moves when a name in it is added, removed or
// renamed, not when a file in it is rewritten in place.
int64_t ChangeTimeNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A folder changed moments ago may change again within the same clock tick and keep its mtime, so
// a stamp taken now could hide that. An mtime in the future gives a negative age and is not
// settled either.
bool IsSettled(int64_t nMtimeNs) {
    return NowNs() - nMtimeNs > int64_t(CFolderCatchUp::kSettledSeconds) * 1000000000;
}

// The folder a relative path is in ("" for one at the top).
std::string FolderOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

}  // namespace

int CFolderCatchUp::Run(RebuildCounts& counts, std::string& error) {
    m_pCounts = &counts;
    if (!LoadStamps(false, error)) {
        return 0;
    }
    for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
        if (!Scan(pMode, error)) {
            return 0;
        }
    }
    return StoreNoted(error);
}

int CFolderCatchUp::LoadStamps(bool bAll, std::string& error) {
    constexpr int64_t kQuietNs = int64_t(kQuietDays) * 24 * 3600 * 1000000000;
    FolderStamps stamps;
    if (!ReadFolderStamps(m_Connection, m_Register.Archive(), stamps, error,
                          bAll ? std::nullopt : std::optional<int64_t>(NowNs() - kQuietNs))) {
        return 0;
    }
    // Stamps noted so far are not in the database until StoreNoted, so they are laid over what was
    // read; otherwise a reload part way would make folders already walked look changed.
    for (const auto& [relative, nMtimeNs] : m_Noted) {
        stamps[relative] = nMtimeNs;
    }
    m_Stamps = std::move(stamps);
    m_Children.clear();
    for (const auto& [relative, nMtimeNs] : m_Stamps) {
        m_Children[FolderOf(relative)].push_back(relative);
    }
    // Scan iterates over lists in m_Looked while its recursion may call LoadAllStamps, which
    // rebuilds m_Children. The copy from the first load stays untouched by that.
    if (!bAll) {
        m_Looked = m_Children;
    }
    m_bAllStamps = bAll;
    return 1;
}

int CFolderCatchUp::LoadAllStamps(std::string& error) {
    return m_bAllStamps || LoadStamps(true, error);
}

int CFolderCatchUp::StoreNoted(std::string& error) {
    if (m_Noted.empty()) {
        return 1;
    }
    CWriteTransaction transaction(m_Connection, error);
    if (!transaction.Begun()) {
        return 0;
    }
    for (const auto& [relative, nMtimeNs] : m_Noted) {
        if (!StoreFolderStamp(m_Connection, m_Register.Archive(), relative, nMtimeNs, error)) {
            return 0;
        }
    }
    return transaction.Commit(error);
}

int CFolderCatchUp::Scan(const std::string& relative, std::string& error) {
    return Scan(AT_FDCWD, m_Register.ArchiveRoot() + "/" + relative, relative, error);
}

int CFolderCatchUp::Scan(int nParentFd, const std::string& name, const std::string& relative,
                         std::string& error) {
    // Named from its parent's open folder: the path to it is looked up once
    // for all its siblings.
    struct stat st {};
    // Only a missing path counts as gone. Any other failure, such as denied access, ends the run,
    // so that entries are not dropped for files that may still exist.
    if (fstatat(nParentFd, name.c_str(), &st, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Gone(relative, error);
        }
        error = m_Register.ArchiveRoot() + "/" + relative + ": " + std::strerror(errno);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return Gone(relative, error);
    }
    const int64_t nMtimeNs = ChangeTimeNs(st);
    auto noted = m_Stamps.find(relative);
    // Any difference counts, also an earlier time, as a folder put back from a copy may have.
    if (noted == m_Stamps.end() || noted->second != nMtimeNs) {
        return Changed(relative, nMtimeNs, error);
    }
    // An unchanged mtime says nothing of the levels below, since a change in a subfolder does not
    // touch its parent's, so the children are still compared.
    auto looked = m_Looked.find(relative);
    if (looked == m_Looked.end()) {
        return 1;
    }
    const std::vector<std::string>& children = looked->second;
    if (children.empty()) {
        return 1;
    }
    const int nFd = openat(nParentFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        return ScanEach(children, error);  // each by its whole path
    }
    int nDone = 1;
    for (const std::string& child : children) {
        // With relative "a/b" and child "a/b/c", the cut at 3 + 1 leaves "c", the name to look up
        // from nFd.
        nDone = Scan(nFd, child.substr(relative.size() + 1), child, error);
        if (!nDone) {
            break;
        }
    }
    close(nFd);
    return nDone;
}

int CFolderCatchUp::ScanEach(const std::vector<std::string>& children, std::string& error) {
    for (const std::string& child : children) {
        if (!Scan(child, error)) {
            return 0;
        }
    }
    return 1;
}

int CFolderCatchUp::Changed(const std::string& relative, int64_t nMtimeNs, std::string& error) {
    if (!LoadAllStamps(error)) {
        return 0;
    }
    HeldEntries* pHeld = Held(error);
    if (pHeld == nullptr) {
        return 0;
    }
    const std::string root = m_Register.ArchiveRoot();
    const std::string archive = m_Register.Archive();
    CArchiveWalk walk(m_Connection, root, archive, *pHeld, *m_pCounts);
    std::vector<std::string> names;
    if (!walk.WalkFiles(root + "/" + relative, names, error)) {
        return 0;
    }
    // The entries of files directly in this folder that the walk did not meet.
    if (!DropUnseen(m_HeldByFolder[relative], error)) {
        return 0;
    }
    std::vector<std::string> children;
    for (const std::string& name : names) {
        children.push_back(relative + "/" + name);
    }
    // Stamped subfolders that the walk no longer found. Gone finds all stamps loaded already, so
    // it does not rebuild the list this loop runs over.
    for (const std::string& known : KnownChildren(relative)) {
        if (std::find(children.begin(), children.end(), known) == children.end() &&
            !Gone(known, error)) {
            return 0;
        }
    }
    if (!ScanEach(children, error)) {
        return 0;
    }
    // Noted last: a walk that fails below walks this folder again next time.
    if (IsSettled(nMtimeNs) && IsUtf8(relative)) {
        // The time is the one Scan read before the walk, so a change made during the walk shows as
        // a difference next time.
        m_Stamps[relative] = nMtimeNs;
        m_Noted[relative] = nMtimeNs;
        return 1;
    }
    // Not settled: without a stamp, the next run walks the folder again. With none held, there is
    // nothing to delete.
    return m_Stamps.erase(relative) == 0 ||
           DropFolderStamp(m_Connection, m_Register.Archive(), relative, error);
}

int CFolderCatchUp::Gone(const std::string& relative, std::string& error) {
    if (!LoadAllStamps(error)) {
        return 0;
    }
    // The slash keeps siblings apart: for "a/b", the path "a/b/c" is below but "a/bc" is not.
    const std::string prefix = relative + "/";
    auto below = [&](const std::string& path) {
        return path == relative || path.compare(0, prefix.size(), prefix) == 0;
    };
    for (auto it = m_Stamps.begin(); it != m_Stamps.end();) {
        if (!below(it->first)) {
            ++it;
            continue;
        }
        if (!DropFolderStamp(m_Connection, m_Register.Archive(), it->first, error)) {
            return 0;
        }
        it = m_Stamps.erase(it);
    }
    bool bHolds = false;
    // Asked first so that a folder without entries does not cause the whole list of held entries
    // to be read.
    if (!HoldsEntriesBelow(m_Connection, m_Register.Archive(), prefix, bHolds, error)) {
        return 0;
    }
    if (!bHolds) {
        return 1;
    }
    if (Held(error) == nullptr) {
        return 0;
    }
    for (auto& [folder, paths] : m_HeldByFolder) {
        if (below(folder) && !DropUnseen(paths, error)) {
            return 0;
        }
    }
    return 1;
}

// Held must have succeeded before, as m_Held is dereferenced unchecked.
int CFolderCatchUp::DropUnseen(const std::vector<std::string>& paths, std::string& error) {
    for (const std::string& path : paths) {
        HeldEntry& entry = (*m_Held)[path];
        if (!entry.m_bSeen) {
            if (!m_Register.Drop(path, error)) {
                return 0;
            }
            entry.m_bSeen = true;  // dropped once
            ++m_pCounts->m_nDropped;
        }
    }
    return 1;
}

const std::vector<std::string>& CFolderCatchUp::KnownChildren(const std::string& relative) const {
    static const std::vector<std::string> kNone;
    auto found = m_Children.find(relative);
    return found != m_Children.end() ? found->second : kNone;
}

// Reads the entries once and groups their paths by folder for DropUnseen. Later calls return the
// same object, so the seen marks carry over from folder to folder; null means the read failed.
HeldEntries* CFolderCatchUp::Held(std::string& error) {
    if (!m_Held) {
        HeldEntries held;
        if (!ReadHeldEntries(m_Connection, m_Register.Archive(), held, error)) {
            return nullptr;
        }
        m_Held = std::move(held);
        for (const auto& [path, entry] : *m_Held) {
            m_HeldByFolder[FolderOf(path)].push_back(path);
        }
    }
    return &*m_Held;
}

}  // namespace lumbra
