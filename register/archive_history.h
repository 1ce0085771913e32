#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "documents/archive_observer.h"
#include "register/correction_intent.h"
#include "register/correction_journal.h"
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
// The four are one transaction (register/correction_intent.h): an intent is
// written first, and a correction cut off by a kill or a lost server is
// finished or undone by the next program that opens the register. A
// correction is made only where the register can be reached when it begins
// and the journal can take its line: one whose previous version cannot be
// kept, or whose journal line cannot be written, is abandoned or undone
// (after a message), so that no correction goes without its history. The
// register may follow later. A protocol outside the archive is corrected and
// saved as before, with no history.

namespace lumbra {

inline constexpr const char* kHistoryFolder = "history";

// The name of the version of the protocol at relative kept by a correction
// at now: below the history folder at the protocol's own relative path,
// with the moment in UTC before its extension.
std::string KeptVersionName(const std::string& relative, std::chrono::system_clock::time_point now);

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
    int CorrectionWritten(const Correction& correction) override;
    void CorrectionAbandoned(const Correction& correction) override;

  private:
    struct Pending {
        CorrectionEntry m_Entry;  // m_Path and m_Kept relative to m_Root
        // Where the kept version and the journal are, fixed when the version
        // is kept, so that neither a later root setting nor an unreachable
        // register leads the rest of the correction elsewhere.
        std::string m_Root;
        std::string m_KeptPath;
        std::string m_Journal;
        std::unique_ptr<CCorrectionIntent> m_pIntent;
    };

    // Drops what BeforeCorrection kept: the version and the intent.
    static void Drop(Pending& pending);

    bool InArchive(const std::string& path) const {
        std::string relative;
        return RelativeToRoot(m_ArchiveRoot(), path, relative) != 0;
    }

    RegisterSource m_Source;
    std::function<std::string()> m_ArchiveRoot;
    std::map<std::string, Pending> m_Pending;  // by the corrected file
};

}  // namespace lumbra
