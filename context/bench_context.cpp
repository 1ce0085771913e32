/*
 * Builds and drops the archive, the editor and the register as one group, and turns each document
 * command into one call on the archive or the editor.
 */
#include "context/bench_context.h"

#include <utility>

#include "register/archive_register.h"

namespace lumbra {

CBenchContext::CBenchContext(std::function<std::string()> registerSetting)
    : m_RegisterSetting(std::move(registerSetting)) {}

CBenchContext::~CBenchContext() {
    CloseDocuments();
}

void CBenchContext::OpenDocuments(IReportView& view, IReportDialogs& dialogs,
                                  IReportEnvironment& environment) {
    m_pArchive = std::make_unique<CReportArchive>(view, dialogs, environment);
    m_pEditor = std::make_unique<CReportEditor>(*m_pArchive, view, dialogs, environment);
    // The lambda asks the environment for the archive root at each call and holds it by reference,
    // so the root is not fixed here.
    m_pRegister = std::make_unique<CArchiveRegister>(
        *m_pArchive, m_RegisterSetting, [&environment] { return environment.ArchCatalog(); });
}

void CBenchContext::CloseDocuments() {
    // The editor was built on the archive, so it goes first; the archive goes before the register
    // that observes it.
    m_pEditor.reset();
    m_pArchive.reset();
    m_pRegister.reset();
}

CRegisterAccess& CBenchContext::Register() {
    return m_pRegister->m_Access;
}

int CBenchContext::Run(DocumentCommand command) {
    switch (command) {
        case DocumentCommand::kSave:
            return m_pArchive->SaveShownProtocol();
        case DocumentCommand::kOpen:
            m_pArchive->OpenProtocol();
            return 1;
        case DocumentCommand::kChangePriborNo:
            return m_pEditor->ChangeSerialNumber();
        case DocumentCommand::kChangeFamily:
            return m_pEditor->ChangeFamily();
    }
    // Reached only by a value outside the four enumerators.
    return 0;
}

}  // namespace lumbra
