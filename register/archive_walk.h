#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "register/protocol_register.h"
#include "register/protocol_rows.h"
#include "register/sql_connection.h"

// The walk of Rebuild over the archive's mode folders: each protocol file
// against the entry the register holds for it. Only the mode folders hold
// protocols; the history folder and the journal beside them are the
// register's own.

namespace lumbra {

// How a file the walk meets stands against the register's entry for it.
enum class FileStanding {
    kAsHeld,        // its size and time are those held: not read again
    kTouched,       // read: its content is the one held, its size or time new
    kNewOrChanged,  // read: no entry yet, or another content: indexed anew
    kUnreadable,    // gone or unreadable since the walk saw it: left alone
};

// The writes of a walk, kRebuildBatch files to a transaction, so that a long
// walk neither holds the register's write lock throughout nor commits each
// file alone.
class CRebuildBatch {
  public:
    explicit CRebuildBatch(ISqlConnection& connection) : m_Connection(connection) {}

    // The entry of a new or changed file, with its elements.
    int Store(const RegisterProtocol& entry, std::string& error);
    // The new size and time of a file whose content is as held.
    int StoreStamp(const RegisterProtocol& entry, std::string& error);
    // Commits what the batch holds.
    int Flush(std::string& error);

  private:
    int Begun(std::string& error);
    int Counted(std::string& error);

    ISqlConnection& m_Connection;
    std::optional<CWriteTransaction> m_Transaction;
    int m_nInBatch = 0;
};

class CArchiveWalk {
  public:
    // held: the register's entries of the archive, whose m_bSeen the walk
    // sets for every file it meets; counts: what it did.
    CArchiveWalk(ISqlConnection& connection, const std::string& root, const std::string& archive,
                 HeldEntries& held, RebuildCounts& counts)
        : m_Root(root), m_Archive(archive), m_Held(held), m_Counts(counts), m_Batch(connection) {}

    // Walks both mode folders and commits what it indexed. A folder that
    // cannot be walked to its end returns 0 after what was indexed so far is
    // committed: the walk has not seen the whole archive.
    int Run(std::string& error);
    // The files directly in one folder (absolute), and the names of the
    // folders in it (not those a link leads to), and commits what it
    // indexed; 0 with the reason when the folder cannot be read to its end
    // or a write failed.
    int WalkFiles(const std::string& folder, std::vector<std::string>& subfolders,
                  std::string& error);

  private:
    // Commits what the walk indexed; 0 with the reason of a write that
    // failed, or of failure, the walk of folder that stopped.
    int Finish(const std::string& folder, const std::error_code& failure, std::string& error);
    // One mode folder; failure: why the walk of it stopped (nothing for a
    // folder that is not there). 0 when a write failed.
    int WalkFolder(const std::string& folder, std::error_code& failure, std::string& error);
    // One thing in a mode folder.
    int Visit(const std::filesystem::directory_entry& item, std::string& error);
    // A file the walk cannot read or name: counted as skipped, its entry kept.
    void Skip(const std::string& path, const std::string& relative, const std::string& why);
    // A protocol file: read and indexed unless it is as held.
    int Index(const std::string& path, const std::string& relative, std::string& error);
    FileStanding Standing(const std::string& path, const std::string& relative,
                          const HeldEntry* pHeld, RegisterProtocol& entry);
    HeldEntry* Seen(const std::string& relative);

    const std::string& m_Root;
    const std::string& m_Archive;
    HeldEntries& m_Held;
    RebuildCounts& m_Counts;
    CRebuildBatch m_Batch;
};

}  // namespace lumbra
