#pragma once

#include <functional>
#include <memory>
#include <string>

#include "documents/report_archive.h"
#include "documents/report_dialogs.h"
#include "documents/report_editor.h"
#include "documents/report_environment.h"
#include "documents/report_view.h"
#include "record/run_recorder.h"

// What a bench keeps around its engine, the same in both front ends: the
// recorder of every run, and, over the front end's view, dialogs and
// environment, the protocol archive, the two corrections of a protocol and the
// protocol register that both keep in step. The window's control pane makes
// one and is a form over it; lumbra-cli's archive commands make one per
// command. No window, no Qt.

namespace lumbra {

struct CArchiveRegister;
class CRegisterAccess;

// The document commands, as both front ends give them.
enum class DocumentCommand { kSave, kOpen, kChangePriborNo, kChangeFamily };

class CBenchContext {
  public:
    // registerSetting: the text of the setting Register (UTF-8) at the moment
    // the register is first wanted.
    explicit CBenchContext(std::function<std::string()> registerSetting);
    ~CBenchContext();
    CBenchContext(const CBenchContext&) = delete;
    CBenchContext& operator=(const CBenchContext&) = delete;

    // Every run's record and frame trace, beside its protocol. An engine that
    // reports to it must be gone before the context.
    CRunRecorder& Recorder() { return m_Recorder; }

    // Builds the archive, the editor and the register (the archive's
    // observer) over the front end's parts, which must outlive them or
    // CloseDocuments. Called once, before any document command.
    void OpenDocuments(IReportView& view, IReportDialogs& dialogs, IReportEnvironment& environment);
    // Drops the editor, the archive and the register, in that order.
    void CloseDocuments();
    bool HasDocuments() const { return m_pArchive != nullptr; }

    // After OpenDocuments only.
    CReportArchive& Archive() { return *m_pArchive; }
    CReportEditor& Editor() { return *m_pEditor; }
    CRegisterAccess& Register();

    // Carries out a document command: 1 when it did what it was asked
    // (always for kOpen, which reports nothing), 0 when it was cancelled or
    // failed (after its message).
    int Run(DocumentCommand command);

  private:
    std::function<std::string()> m_RegisterSetting;
    CRunRecorder m_Recorder;
    std::unique_ptr<CReportArchive> m_pArchive;
    std::unique_ptr<CReportEditor> m_pEditor;
    std::unique_ptr<CArchiveRegister> m_pRegister;
};

}  // namespace lumbra
