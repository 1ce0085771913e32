/*
 * Keeps a correction of a protocol from being left half done by a kill. CCorrectionIntent::Write
 * puts the correction's entry into a locked, synced file of the pending folder before the
 * correction starts, and Remove deletes that file once it is done. ResolveIntents goes through the
 * files left there: a lock it can't get means a writer still at work, a free one means the writer
 * is gone. CResolver then compares the protocol's present hash with the hashes before and after in
 * the entry, looks for the journal line, and finishes or undoes the correction.
 */
#include "register/correction_intent.h"

#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "documents/report_file.h"
#include "platform/real_path.h"
#include "platform/sha256.h"
#include "register/correction_journal.h"

namespace lumbra {

namespace {

constexpr const char* kIntentExtension = ".intent";

// Device and inode together tell whether a path still leads to the opened file; a name removed and
// made again leads to another inode.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A write may take only part of the bytes: if 100 of 300 go out, the next call starts at offset
// 100 with 200 left.
int WriteAll(int fd, const std::string& bytes) {
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        nDone += size_t(n);
    }
    return 1;
}

// Syncing the folder makes a name's creation or removal in it last through a power cut. It is a
// best effort, whose failure isn't reported.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Finishes or undoes the correction of one intent, whose lock the caller
// holds. Returns 1 when the intent is resolved and may go.
class CResolver {
  public:
    CResolver(const std::string& root, CProtocolRegister* pRegister, const std::string& heldFile,
              IntentsResolved& resolved)
        : m_Root(root), m_pRegister(pRegister), m_HeldFile(heldFile), m_Resolved(resolved) {}

    int Resolve(const std::string& intentPath, const std::string& text) {
        nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
        CorrectionEntry entry;
        if (object.is_discarded() || !EntryOfJournalObject(object, entry)) {
            // Cut off by a kill before it was synced: nothing after it began.
            return 1;
        }
        std::string protocol = m_Root + "/" + entry.m_Path;
        CProtocolLock lock;
        int nError = 0;
        // The caller already has this protocol's lock, so it isn't taken a second time. The
        // comparison is with a resolved path, so heldFile must be one too.
        bool bHeld = !m_HeldFile.empty() && RealPath(protocol) == m_HeldFile;
        if (!bHeld && !lock.Take(protocol, 0, nError) && nError == EWOULDBLOCK) {
            ++m_Resolved.m_nBusy;  // its own corrector resolves it
            return 0;
        }
        std::string now;
        bool bRead = ReadWholeFile(protocol, now, nError) != 0;
        std::string sha = bRead ? Sha256Hex(now) : std::string();
        bool bInJournal = false;
        int nJournalError = 0;
        std::string journal = m_Root + "/" + kJournalName;
        if (!JournalHolds(journal, entry.m_Kept, bInJournal, nJournalError)) {
            Note(intentPath, "the journal cannot be read: " + std::string(strerror(nJournalError)));
            return 0;
        }
        // With hashes A before and B after: B, or a journal line whatever the file holds, is
        // finished; A without a line is undone; some C without a line is only noted. The journal
        // is asked first, so a correction already entered there is never undone, even if the file
        // is back at A.
        if (sha == entry.m_ShaAfter || bInJournal) {
            return Finish(intentPath, protocol, entry, bInJournal, sha == entry.m_ShaAfter);
        }
        if (sha == entry.m_ShaBefore) {
            Undo(entry);
            ++m_Resolved.m_nUndone;
            return 1;
        }
        Note(intentPath, "the correction of " + entry.m_Path +
                             " cannot be finished: the file is neither as before nor as after it" +
                             (bRead ? std::string() : " (" + std::string(strerror(nError)) + ")") +
                             "; its previous version stays at " + entry.m_Kept);
        // The intent goes although nothing was repaired, so the note isn't repeated at each later
        // run.
        return 1;
    }

  private:
    // Goes on from where the correction stopped, the journal before the register. Returning 0
    // keeps the intent, and the next attempt finds the line in the journal and doesn't append it
    // twice.
    int Finish(const std::string& intentPath, const std::string& protocol, CorrectionEntry& entry,
               bool bInJournal, bool bAsAfter) {
        int nError = 0;
        JournalEnd end;
        if (!bInJournal && !AppendJournalEntry(m_Root + "/" + kJournalName, entry, end, nError)) {
            Note(intentPath, "the journal cannot take the correction of " + entry.m_Path + ": " +
                                 strerror(nError));
            return 0;
        }
        if (m_pRegister == nullptr) {
            return 0;  // the register part waits for a program that reaches it
        }
        entry.m_Archive = m_pRegister->Archive();
        std::string error;
        // Only a line appended just now has an end to pass to AddCorrection. The file is indexed
        // only while it holds the corrected bytes; a later content isn't entered as this
        // correction's.
        if (!(bInJournal ? EnterCorrection(*m_pRegister, entry, error)
                         : m_pRegister->AddCorrection(entry, error, &end)) ||
            (bAsAfter && !m_pRegister->IndexFile(protocol, std::nullopt, error, true))) {
            Note(intentPath,
                 "the register cannot take the correction of " + entry.m_Path + ": " + error);
            return 0;
        }
        ++m_Resolved.m_nFinished;
        return 1;
    }

    // The kept version goes only when it is the text before, as this
    // correction wrote it.
    void Undo(const CorrectionEntry& entry) {
        std::string kept = m_Root + "/" + entry.m_Kept;
        std::string folder = std::filesystem::path(kept).parent_path().string();
        std::string text;
        int nError = 0;
        if (ReadWholeFile(kept, text, nError) && Sha256Hex(text) == entry.m_ShaBefore) {
            unlink(kept.c_str());
        }
        // A kill while the kept version was written leaves its fresh file.
        RemoveLeftoverFreshFiles(folder);
        // Comes after both removals, since rmdir refuses a folder that still holds a file.
        RemoveEmptyHistoryFolders(m_Root, folder);
    }

    void Note(const std::string& intentPath, const std::string& why) {
        m_Resolved.m_Notes.push_back(intentPath + ": " + why);
    }

    const std::string& m_Root;
    CProtocolRegister* m_pRegister;
    const std::string& m_HeldFile;
    IntentsResolved& m_Resolved;
};

}  // namespace

namespace {

// Tries of making an intent that resolvers keep removing before its lock.
constexpr int kIntentTries = 10;
std::function<void(const std::string&)> s_BeforeIntentLock;

}  // namespace

void SetBeforeIntentLockHook(std::function<void(const std::string& path)> hook) {
    s_BeforeIntentLock = std::move(hook);
}

// On success the intent is on disk and locked by m_hFd, and only then may the correction begin.
// Its name comes from the kept version's path, so a second intent for the same kept version fails
// with EEXIST while the first is there.
int CCorrectionIntent::Write(const std::string& root, const CorrectionEntry& entry, int& nError) {
    Leave();
    std::string folder = root + "/" + kPendingFolder;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        nError = failure.value();
        return 0;
    }
    std::string path = folder + "/" + Sha256Hex(entry.m_Kept).substr(0, 24) + kIntentExtension;
    nlohmann::ordered_json object = JournalObject(entry);
    object["atUtc"] = entry.m_nAtUtc;
    // Bytes that aren't valid UTF-8 are replaced; with the default handler dump would throw.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A resolver may take an empty intent for one a kill cut off between its
    // creation and its lock, and remove it: the name must still lead to this
    // file once it is locked, and when it does not, the intent is made anew
    // (nothing of the correction is done yet).
    int fd = -1;
    for (int nTry = 1;; ++nTry) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            nError = errno;
            return 0;
        }
        if (s_BeforeIntentLock) {
            s_BeforeIntentLock(path);
        }
        struct stat mine {};
        struct stat named {};
        if (!LockExclusive(fd, nError)) {
            unlink(path.c_str());
            close(fd);
            return 0;
        }
        // Here lstat fails if a resolver removed the name, and gives another inode if someone has
        // made it again. In both cases this lock guards a file no one can find.
        if (fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(mine, named)) {
            break;
        }
        // Closed without unlink: the name, if there is one now, belongs to another file.
        close(fd);
        if (nTry == kIntentTries) {
            nError = EAGAIN;
            return 0;
        }
    }
    if (!WriteAll(fd, text) || fsync(fd) != 0) {
        nError = nError != 0 ? nError : (errno != 0 ? errno : EIO);
        unlink(path.c_str());
        close(fd);
        return 0;
    }
    SyncFolder(folder);
    // The descriptor stays open because closing it gives up the lock that marks the writer as
    // alive.
    m_hFd = fd;
    m_Path = path;
    return 1;
}

// Unlinks before the lock is let go, so a resolver that had the file open finds its name gone and
// skips it. Does nothing after Leave.
void CCorrectionIntent::Remove() {
    if (m_hFd >= 0) {
        unlink(m_Path.c_str());
        SyncFolder(std::filesystem::path(m_Path).parent_path().string());
    }
    Leave();
}

// Gives up the lock but leaves the file, which a later ResolveIntents can then take up.
void CCorrectionIntent::Leave() {
    if (m_hFd >= 0) {
        close(m_hFd);
        m_hFd = -1;
    }
}

void ResolveIntents(const std::string& root, CProtocolRegister* pRegister,
                    const std::string& heldFile, IntentsResolved& resolved) {
    std::string folder = root + "/" + kPendingFolder;
    DIR* pDir = opendir(folder.c_str());
    if (pDir == nullptr) {
        return;  // no correction ever left one
    }
    // Names are gathered first, as the loop below removes files from the folder being read.
    std::vector<std::string> names;
    while (const dirent* pEntry = readdir(pDir)) {
        std::string name = pEntry->d_name;
        if (name.size() > std::strlen(kIntentExtension) && name.ends_with(kIntentExtension)) {
            names.push_back(name);
        }
    }
    closedir(pDir);
    CResolver resolver(root, pRegister, heldFile, resolved);
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from
        // blocking the open; S_ISREG below then rules it out.
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;  // resolved by another program meanwhile
        }
        struct stat locked {};
        struct stat named {};
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // The writer may have removed its intent between the open and the lock, so the name is
            // checked again under the lock.
            ++resolved.m_nBusy;  // its writer is at work
        } else if (fstat(fd, &locked) == 0 && lstat(path.c_str(), &named) == 0 &&
                   SameFile(locked, named) && S_ISREG(locked.st_mode)) {
            std::string text;
            int nError = 0;
            if (ReadWholeFile(path, text, nError) && resolver.Resolve(path, text)) {
                unlink(path.c_str());
            }
        }
        close(fd);
    }
    SyncFolder(folder);
}

// Climbs from folder until rmdir fails, as on a folder not empty, or history itself is reached.
// For root /a and /a/history/x/y it tries y, then x, and stops at /a/history, whose length equals
// top's. Only lengths are compared, so folder must lie under history.
void RemoveEmptyHistoryFolders(const std::string& root, const std::string& folder) {
    std::filesystem::path top = std::filesystem::path(root) / "history";
    std::filesystem::path at(folder);
    while (at.string().size() > top.string().size() && rmdir(at.c_str()) == 0) {
        at = at.parent_path();
    }
}

}  // namespace lumbra
