#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "register/protocol_register.h"
#include "register/protocol_rows.h"
#include "register/sql_connection.h"

// What a find takes in before it asks the register: the protocols filed,
// renamed or removed behind its back (a save killed before its entry, a file
// copied in or deleted by hand). Each of them changes the time of change of
// its folder, so only the folders whose time is not the one the register
// noted after its last walk of them are read again; the others are only
// looked at, folder by folder. A file rewritten in place changes no folder:
// a find checks the files of its matches for that (CProtocolRegister::Find),
// and a rebuild reads every file.
//
// A folder's time is noted only when it is older than kSettledSeconds: the
// file system keeps times in steps of a clock tick, so a file added in the
// tick of the walk would leave the time as noted.
//
// A day folder whose noted time is more than kQuietDays old is quiet: a find
// does not look at it, so that a find at a hundred thousand protocols costs
// a look at the folders of the last days, not at a thousand. The program's
// own saves and corrections enter the register themselves, and a file gone
// from a quiet folder is still seen when it matches (the matches' files are
// checked); a file copied by hand into a quiet folder is found after a
// rebuild, which reads every file. When a mode folder's time is new (a day
// folder added, renamed or removed), every folder of it is looked at.

namespace lumbra {

class CFolderCatchUp {
  public:
    static constexpr int kSettledSeconds = 2;
    static constexpr int kQuietDays = 7;

    CFolderCatchUp(CProtocolRegister& reg, ISqlConnection& connection)
        : m_Register(reg), m_Connection(connection) {}

    // Both mode folders; 0 with the reason when a folder cannot be read or a
    // write failed (what was taken in so far stays).
    int Run(RebuildCounts& counts, std::string& error);

  private:
    // One folder, relative to the archive's root.
    int Scan(const std::string& relative, std::string& error);
    // The same, named as name in the open folder nParentFd (or AT_FDCWD).
    int Scan(int nParentFd, const std::string& name, const std::string& relative,
             std::string& error);
    int ScanEach(const std::vector<std::string>& children, std::string& error);
    // A folder whose time is new: its files are walked and those gone
    // dropped, then its folders are scanned.
    int Changed(const std::string& relative, int64_t nMtimeNs, std::string& error);
    // A folder that is no longer there: the entries below it go.
    int Gone(const std::string& relative, std::string& error);
    // The folders one level below relative that the register has noted.
    const std::vector<std::string>& KnownChildren(const std::string& relative) const;
    // Drops the entries of paths (of m_Held) that the walk did not meet.
    int DropUnseen(const std::vector<std::string>& paths, std::string& error);
    // The register's entries, read once the first folder has changed.
    HeldEntries* Held(std::string& error);
    // The noted times: of the folders at the top and those changed in the
    // last kQuietDays, or of all (what this walk noted stays).
    int LoadStamps(bool bAll, std::string& error);
    // All of them, before a folder's known children are compared with what
    // is there.
    int LoadAllStamps(std::string& error);

    // The times noted by this walk, written in one transaction at its end.
    int StoreNoted(std::string& error);

    CProtocolRegister& m_Register;
    ISqlConnection& m_Connection;
    FolderStamps m_Stamps;
    FolderStamps m_Noted;
    bool m_bAllStamps = false;
    using Children = std::unordered_map<std::string, std::vector<std::string>>;
    Children m_Children;
    // Those of them that are not quiet, which a folder whose time is as
    // noted has looked at.
    Children m_Looked;
    std::optional<HeldEntries> m_Held;
    // The paths of m_Held by the folder they are in.
    std::map<std::string, std::vector<std::string>> m_HeldByFolder;
    RebuildCounts* m_pCounts = nullptr;
};

}  // namespace lumbra
