#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "documents/archive_observer.h"
#include "register/protocol_register.h"

// Keeps the register in step with the window's and the runner's archive
// commands, and keeps the history of every correction of a protocol in the
// archive:
//
//   - the previous version under the archive root's history folder, at the
//     protocol's own relative path with the time of the correction before
//     its extension ("history/ОТК/1-3-2006/№7 M2 1-3-2006.20061218T102500.123456Z.htm"),
//     written before the protocol is replaced and removed again when that
//     fails;
//   - one line (JSON, UTF-8) appended to the journal "corrections.journal"
//     in the archive root;
//   - an entry in the register.
//
// A correction whose previous version cannot be kept is abandoned (after a
// message), so that no correction goes without its history. A protocol
// outside the archive is corrected and saved as before, with no history.

namespace lumbra {

inline constexpr const char* kHistoryFolder = "history";
inline constexpr const char* kJournalName = "corrections.journal";

class CArchiveHistory : public IArchiveObserver {
  public:
    // The register of the moment (opened on the first need by the caller);
    // null when it cannot be reached, error then says why.
    using RegisterSource = std::function<CProtocolRegister*(std::string& error)>;

    // archiveRoot: the archive root of the moment (the setting ArchCatalog),
    // which tells a protocol of the archive from any other file even while
    // the register cannot be reached.
    CArchiveHistory(RegisterSource source, std::function<std::string()> archiveRoot)
        : m_Source(std::move(source)), m_ArchiveRoot(std::move(archiveRoot)) {}

    void ProtocolSaved(const std::string& path) override;
    int BeforeCorrection(const Correction& correction) override;
    void CorrectionWritten(const Correction& correction) override;
    void CorrectionAbandoned(const Correction& correction) override;

    // Appends one line to the journal under an exclusive lock, synced to
    // disk. Returns 0 with the errno value in nError.
    static int AppendJournalLine(const std::string& journal, const std::string& line, int& nError);

  private:
    struct Pending {
        std::string m_Relative;
        std::string m_Kept;  // relative to the archive root
        // Where the kept version and the journal are, fixed when the version
        // is kept, so that neither a later root setting nor an unreachable
        // register leads the rest of the correction elsewhere.
        std::string m_Root;
        std::string m_KeptPath;
        std::string m_Journal;
        std::string m_At;
        int64_t m_nAtUtc = 0;
    };

    bool InArchive(const std::string& path) const {
        std::string relative;
        return RelativeToRoot(m_ArchiveRoot(), path, relative) != 0;
    }

    RegisterSource m_Source;
    std::function<std::string()> m_ArchiveRoot;
    std::map<std::string, Pending> m_Pending;  // by the corrected file
};

// The journal line of a correction, and the object it is written from.
nlohmann::ordered_json JournalObject(const CorrectionEntry& entry);
std::string JournalLine(const CorrectionEntry& entry);

}  // namespace lumbra
