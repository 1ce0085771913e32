#pragma once

#include <functional>
#include <string>
#include <utility>

#include "documents/report_archive.h"
#include "register/archive_history.h"
#include "register/register_access.h"

// The register of a program and the history kept through it, set as the
// observer of the program's archive commands: what the window and the runner
// both build. The archive's observer is left to the archive; the archive is
// not used after this is gone.

namespace lumbra {

struct CArchiveRegister {
    // setting: the text of the setting Register; archiveRoot: the archive
    // root of the moment (the setting ArchCatalog).
    CArchiveRegister(CReportArchive& archive, std::function<std::string()> setting,
                     const std::function<std::string()>& archiveRoot)
        : m_Access(std::move(setting), archiveRoot),
          m_History([this](std::string& error) { return m_Access.Get(error); }, archiveRoot) {
        archive.SetObserver(&m_History);
    }
    CArchiveRegister(const CArchiveRegister&) = delete;
    CArchiveRegister& operator=(const CArchiveRegister&) = delete;

    CRegisterAccess m_Access;
    CArchiveHistory m_History;
};

}  // namespace lumbra
