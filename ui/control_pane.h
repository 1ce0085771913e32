#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/bench_context.h"
#include "platform/message_sink.h"
#include "procedure/engine_host.h"
#include "procedure/poverka.h"
#include "settings/settings_store.h"
#include "ui/window_dispatcher.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;

// The control pane: the strip across the top of the main window with the two
// port lists, the network address, the surname and the serial number, the
// start/stop button, the status field and the link-status line. It owns the
// verification engine, the dispatcher that carries the engine's calls onto
// the window thread (and shows every message box) and the out-of-tolerance
// window; it is the form over the bench context (the recorder, the archive,
// the corrections and the register), to which it hands the document commands.
//
// On the window thread it is the engine's host: the dispatcher hands it the
// worker's calls in order.

namespace lumbra {

class CLumbraView;
class COutOfTolWindow;
class CRegisterAccess;
class CReportDialogs;
class CReportEnvironment;

struct PaneOptions {
    // Countdowns of a run, for runs on simulated devices (the archive
    // countdown; the current-value one is at most this); unset keeps 130 s
    // and 8 s.
    std::optional<int> m_nCountdownSeconds;
    // Where the protocol of a run goes; empty: the temporary protocol of the
    // module directory.
    std::string m_ReportPath;
};

class CControlPane : public QWidget, public IEngineHost {
    Q_OBJECT

  public:
    static constexpr int kMinRowHeight = 80;

    CControlPane(QWidget* pParent, const PaneOptions& options);
    ~CControlPane() override;

    // The report view the pane shows protocols in and the document commands
    // act on; set once, right after the view is made.
    void SetReportView(CLumbraView* pView);

    // The initial set-up (start-up, and the new-document command while no
    // run is going): the status field's format, the repeat limit, both ports
    // test-opened, the fields read from the settings.
    void OnInitialUpdate();
    // The port map changed (the port set-up's OK): both lists test-open their
    // ports again as at set-up, and their tool tips follow. Not during a run.
    void OnPortsChanged();

    // Handles a document command when the pane is the active pane; false for
    // a command that is not the pane's.
    bool OnCommand(int nCommand);

    // The keyboard focus to the first control of the form (the start button).
    void FocusFirstControl();

    CPoverka& Engine() { return *m_pEngine; }
    CWindowDispatcher& Dispatcher() { return *m_pDispatcher; }
    COutOfTolWindow* OutOfTolWindow() const { return m_pOutOfTol; }
    CReportArchive& Archive() { return m_Bench.Archive(); }
    // The protocol register that the save and the corrections keep in step.
    CRegisterAccess& Register() { return m_Bench.Register(); }
    bool IsRunning() const { return m_pEngine->m_bRunning.load() != 0; }

    // IEngineHost on the window thread (the dispatcher's target).
    void SetStatusText(std::string_view text) override;
    void SetStatusColour(StatusColour colour) override;
    void SetLinkStatus(std::string_view text) override;
    void SetButtonText(std::string_view text) override;
    void EnablePortLists(bool bEnable) override;
    std::string PriborNoText() override;
    std::string FamilyText() override;
    void ShowLocation(const std::string& path) override;
    void SetOutOfTolCaption(std::string_view caption) override;
    void SetOutOfTolText(std::string_view text) override;
    void ShowOutOfTol() override;
    void HideOutOfTol() override;
    void CountdownProgress(int nSecondsLeft, int nSecondsTotal) override;

    static QColor NormalColour() { return QColor(145, 190, 160); }
    static QColor FailureColour() { return QColor(230, 90, 90); }

  signals:
    // A print command from the pane: the frame makes the report pane active
    // and runs the view's command.
    void PrintCommand(int nCommand);
    // The seconds of a countdown (0 left: it ended).
    void Countdown(int nSecondsLeft, int nSecondsTotal);
    // A command reached its handler here (for the frame's routing record).
    void CommandHandled(int nCommand);

  protected:
    void resizeEvent(QResizeEvent* pEvent) override;

  private:
    // A place in the form a narrow pane may take width from: up to m_nMost
    // pixels just before x = m_nEnd.
    struct Slack {
        int m_nEnd;
        int m_nMost;
    };

    void BuildForm();
    void LayOutForm(int nWidth);
    int StatusFieldMinWidth() const;
    void OnStartButton();
    void OnPortChosen(QComboBox* pList, int nEntry, int nIndex);
    void OnPriborNoChanged(const QString& text);
    void OnFamilyChanged(const QString& text);
    void OnNetNumChanged(const QString& text);
    void OnArchCatalog();
    // Test-opens a port at set-up: selects it when it opens, clears the list
    // otherwise; the device entry takes the number either way.
    void TestOpenPort(QComboBox* pList, int nEntry, const char* key, int nDefault);
    // Both of them, and the lists' tool tips for the port map as it is.
    void TestOpenBothPorts();
    // Shows the entry of nIndex (-1: none) in the port list of entry nEntry.
    void ShowPortIndex(QComboBox* pList, int nEntry, int nIndex);
    // Everything the pane sets on the idle engine, in one place.
    void ConfigureEngine();
    void UpdateFieldCopies();
    int& PortOfEntry(int nEntry) {
        return nEntry == CPoverka::kEntryHM21 ? m_nPortHM21 : m_nPortRG40;
    }

    PaneOptions m_Options;
    CSettingsStore m_Settings;
    // Declared before the engine: the engine is destroyed first, while its
    // host and the message sink still stand.
    std::unique_ptr<CWindowDispatcher> m_pDispatcher;
    std::unique_ptr<CScopedMessageSink> m_pScopedSink;
    COutOfTolWindow* m_pOutOfTol = nullptr;
    // The recorder the engine reports to outlives it; the documents are
    // opened over the view, the dialogs and the environment below.
    CBenchContext m_Bench;
    std::unique_ptr<CPoverka> m_pEngine;

    CLumbraView* m_pView = nullptr;
    std::unique_ptr<CReportEnvironment> m_pEnvironment;
    std::unique_ptr<CReportDialogs> m_pDialogs;

    int m_nPortHM21 = kDefCommNumHM21;
    int m_nPortRG40 = kDefCommNumRG40;
    // The entry each port list shows (-1: none), by device entry.
    int m_nShownPort[2] = {-1, -1};

    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pForm = nullptr;
    // The form's controls where the form's units put them, its width, and
    // the places a narrow pane squeezes.
    std::vector<std::pair<QWidget*, QRect>> m_Natural;
    int m_nNaturalWidth = 0;
    std::vector<Slack> m_Slack;
    QTextEdit* m_pStatus = nullptr;
    QPushButton* m_pStart = nullptr;
    QLabel* m_pLink = nullptr;
    QComboBox* m_pPortHM21 = nullptr;
    QComboBox* m_pPortRG40 = nullptr;
    QLineEdit* m_pNetNum = nullptr;
    QLineEdit* m_pFamily = nullptr;
    QLineEdit* m_pPriborNo = nullptr;
};

}  // namespace lumbra
