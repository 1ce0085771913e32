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
//
// The walk first lists the folders (one read of each folder's names, which
// also says which protocols have a run record beside them), then reads the
// files it found: several readers read, hash and parse them (CWalkReaders)
// while the walk's own thread writes what they read, in the order they were
// listed, so that the register is the same whatever the number of readers.

namespace lumbra {

// How a file the walk meets stands against the register's entry for it.
enum class FileStanding {
    kAsHeld,        // its size and time are those held: not read again
    kTouched,       // read: its content is the one held, its size or time new
    kNewOrChanged,  // read: no entry yet, or another content: indexed anew
    kUnreadable,    // gone or unreadable since the walk saw it: left alone
};

// A protocol file the walk listed.
struct WalkedFile {
    std::string m_Path;
    std::string m_Relative;
    const HeldEntry* m_pHeld = nullptr;  // the register's entry of it, if any
    bool m_bRecordThere = false;         // its folder holds its run record
};

// What reading one listed file gave: its standing, and for a file read, its
// entry but its time of saving, which the writer sets (it needs the local
// time zone, which only one thread uses).
struct WalkedRead {
    FileStanding m_Standing = FileStanding::kUnreadable;
    RegisterProtocol m_Entry;
};

// Reads a listed file; what it reads and sets depends on nothing but the
// file and its held entry, so any thread may read any file.
WalkedRead ReadWalkedFile(const WalkedFile& file, const std::string& archive);

// The number of readers a rebuild uses when none is asked for: one for each
// processor the process may run on, no fewer than one, no more than eight.
int DefaultWalkReaders();

// The writes of a walk, kRebuildBatch files to a transaction, so that a long
// walk neither holds the register's write lock throughout nor commits each
// file alone. Into a register that holds no protocol (BeginFresh) the whole
// walk is one transaction of plain inserts, with the indexes of the table
// of protocols made again once at its end.
class CRebuildBatch {
  public:
    explicit CRebuildBatch(ISqlConnection& connection) : m_Connection(connection) {}

    // Begins the walk's transaction; when the register holds no protocol,
    // bFresh is set and every Store until Flush inserts.
    int BeginFresh(bool& bFresh, std::string& error);
    // The entry of a new or changed file, with its elements.
    int Store(const RegisterProtocol& entry, std::string& error);
    // The new size and time of a file whose content is as held.
    int StoreStamp(const RegisterProtocol& entry, std::string& error);
    // Commits what the batch holds.
    int Flush(std::string& error);

  private:
    int Begun(std::string& error);
    int Counted(std::string& error);
    int InsertPending(std::string& error);

    ISqlConnection& m_Connection;
    std::optional<CWriteTransaction> m_Transaction;
    int m_nInBatch = 0;
    bool m_bFresh = false;
    std::vector<std::string> m_Indexes;  // made again at the end of a fresh walk
    // A fresh walk's entries on a server, inserted a thousand at a time.
    std::vector<RegisterProtocol> m_Pending;
};

class CArchiveWalk {
  public:
    // held: the register's entries of the archive, whose m_bSeen the walk
    // sets for every file it meets; counts: what it did.
    CArchiveWalk(ISqlConnection& connection, const std::string& root, const std::string& archive,
                 HeldEntries& held, RebuildCounts& counts)
        : m_Root(root), m_Archive(archive), m_Held(held), m_Counts(counts), m_Batch(connection) {}

    // Walks both mode folders with nReaders readers (0: DefaultWalkReaders)
    // and commits what it indexed. A folder that cannot be walked to its end
    // returns 0 after what was indexed so far is committed: the walk has not
    // seen the whole archive.
    int Run(std::string& error, int nReaders = 0);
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
    // Lists the protocols of one folder, and of the folders below it when
    // pSubfolders is none (else their names go there); failure: why the
    // listing stopped (nothing for a folder that is not there).
    void List(const std::string& folder, std::vector<std::string>* pSubfolders,
              std::error_code& failure);
    // One file of a folder, whose names are names.
    void Visit(const std::filesystem::directory_entry& item, const std::vector<std::string>& names);
    // A file the walk cannot read or name: counted as skipped, its entry kept.
    void Skip(const std::string& path, const std::string& relative, const std::string& why);
    // Reads what was listed (nReaders readers) and writes it.
    int IndexListed(int nReaders, std::string& error);
    // One file's reading into the register; pHeld: its held entry, if any.
    int Index(WalkedRead& read, const HeldEntry* pHeld, std::string& error);
    HeldEntry* Seen(const std::string& relative);

    const std::string& m_Root;
    const std::string& m_Archive;
    HeldEntries& m_Held;
    RebuildCounts& m_Counts;
    CRebuildBatch m_Batch;
    std::vector<WalkedFile> m_Listed;
};

}  // namespace lumbra
