#include "register/archive_walk.h"

#include "documents/protocol_markers.h"
#include "register/archive_paths.h"
#include "register/protocol_facts.h"

namespace lumbra {

namespace {

namespace fs = std::filesystem;

// Files indexed in one transaction of a rebuild.
constexpr int kRebuildBatch = 500;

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

}  // namespace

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
    return ++m_nInBatch < kRebuildBatch || Flush(error);
}

int CRebuildBatch::Store(const RegisterProtocol& entry, std::string& error) {
    return Begun(error) && StoreProtocol(m_Connection, entry, error) && Counted(error);
}

int CRebuildBatch::StoreStamp(const RegisterProtocol& entry, std::string& error) {
    return Begun(error) && lumbra::StoreStamp(m_Connection, entry, error) && Counted(error);
}

int CRebuildBatch::Flush(std::string& error) {
    if (m_Transaction && !m_Transaction->Commit(error)) {
        return 0;
    }
    m_Transaction.reset();
    m_nInBatch = 0;
    return 1;
}

int CArchiveWalk::Run(std::string& error) {
    // A walk that fails part way has not seen the whole archive: what it
    // indexed is kept, but the caller drops no entry for a file it did not
    // reach.
    std::error_code failure;
    std::string folder;
    for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
        folder = m_Root + "/" + pMode;
        if (!WalkFolder(folder, failure, error)) {
            return 0;
        }
        if (failure) {
            break;
        }
    }
    return Finish(folder, failure, error);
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

int CArchiveWalk::WalkFolder(const std::string& folder, std::error_code& failure,
                             std::string& error) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        failure);
    if (failure == std::errc::no_such_file_or_directory) {
        failure.clear();
        return 1;  // no protocols of this mode yet
    }
    for (; !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
        if (!Visit(*it, error)) {
            return 0;
        }
    }
    return 1;
}

int CArchiveWalk::WalkFiles(const std::string& folder, std::vector<std::string>& subfolders,
                            std::string& error) {
    std::error_code failure;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, failure);
    for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            subfolders.push_back(it->path().filename().string());
        } else if (!Visit(*it, error)) {
            return 0;
        }
    }
    return Finish(folder, failure, error);
}

int CArchiveWalk::Visit(const fs::directory_entry& item, std::string& error) {
    const fs::path& file = item.path();
    if (file.extension() != ".htm") {
        return 1;
    }
    std::error_code unreadable;
    const bool bRegular = item.is_regular_file(unreadable);
    if (unreadable == std::errc::no_such_file_or_directory) {
        return 1;  // gone since the walk saw it: its entry goes too
    }
    std::string path = file.string();
    std::string relative = path.substr(m_Root.size() + 1);
    // One file the walk cannot read (a link that loops) or name (not UTF-8,
    // which the register's texts are) stops nothing else.
    if (unreadable || !IsUtf8(relative)) {
        Skip(path, relative, unreadable ? unreadable.message() : "the name is not UTF-8");
        return 1;
    }
    return !bRegular || Index(path, relative, error);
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

FileStanding CArchiveWalk::Standing(const std::string& path, const std::string& relative,
                                    const HeldEntry* pHeld, RegisterProtocol& entry) {
    // An entry an older program read lacks what this one reads out of its
    // file: it is indexed anew, whatever its stamp and content.
    const bool bCurrent = pHeld != nullptr && pHeld->m_nReadVersion >= kProtocolReadVersion;
    if (bCurrent && StampIsHeld(path, *pHeld)) {
        return FileStanding::kAsHeld;
    }
    int nError = 0;
    if (!ReadProtocolFacts(path, relative, entry, nError)) {
        return FileStanding::kUnreadable;
    }
    return bCurrent && pHeld->m_Sha256 == entry.m_Sha256 ? FileStanding::kTouched
                                                         : FileStanding::kNewOrChanged;
}

int CArchiveWalk::Index(const std::string& path, const std::string& relative, std::string& error) {
    const HeldEntry* pHeld = Seen(relative);
    RegisterProtocol entry;
    const FileStanding standing = Standing(path, relative, pHeld, entry);
    if (standing == FileStanding::kUnreadable) {
        return 1;
    }
    if (standing == FileStanding::kAsHeld) {
        ++m_Counts.m_nUnchanged;
        return 1;
    }
    entry.m_Archive = m_Archive;
    SetSavedTimeOf(entry, pHeld);
    if (standing == FileStanding::kTouched) {
        if (!m_Batch.StoreStamp(entry, error)) {
            return 0;
        }
        ++m_Counts.m_nUnchanged;
        return 1;
    }
    if (!m_Batch.Store(entry, error)) {
        return 0;
    }
    ++m_Counts.m_nIndexed;
    return 1;
}

}  // namespace lumbra
