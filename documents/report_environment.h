#pragma once

#include <string>

#include "documents/archive_root.h"
#include "documents/report_date.h"

// The state outside documents/ that the archive and the editing commands read:
// the settings, the control pane's fields, the engine's report mode and last
// model, the module directory's temporary protocol and the clock.
//
// Paths are file-system paths (UTF-8 on Linux); the pane's texts are
// Windows-1251.

namespace lumbra {

class IReportEnvironment {
  public:
    virtual ~IReportEnvironment() = default;

    // Setting ArchCatalog: the archive root without a trailing separator. An
    // empty root puts the mode folders directly below the file-system root.
    // Every front end reads it here, trimmed as the archive-directory dialog
    // stores it, so that a root written by hand with separators at its end
    // still names the same folders.
    std::string ArchCatalog() { return TrimArchCatalog(StoredArchCatalog()); }
    // The setting ArchCatalog as the settings hold it.
    virtual std::string StoredArchCatalog() = 0;
    // Setting DefaultOpenPath: the folder of the protocol opened last.
    virtual std::string DefaultOpenPath() = 0;
    virtual void SetDefaultOpenPath(const std::string& path) = 0;

    // The engine's report-mode flag (setting PoverkaMode) at this moment:
    // 0 acceptance, anything else verification.
    virtual int ReportMode() = 0;
    // The calculator model of the last run; 0 before any run.
    virtual int Model() = 0;

    // The control pane's fields "№ прибора:" and "Фамилия:".
    virtual std::string PriborNoText() = 0;
    virtual std::string FamilyText() = 0;

    // The temporary protocol of the module directory (TempReport.tmp).
    virtual std::string TempReportPath() = 0;

    // The local date now.
    virtual ReportDate Today() = 0;
};

}  // namespace lumbra
