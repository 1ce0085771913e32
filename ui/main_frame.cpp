/*
 * Builds the main window from tables of menu items, buttons and prompts, and hands out its
 * commands. The actions made by MakeAction end in OnCommand, which refreshes the enable rules,
 * drops a disabled command, and then tries the active pane, the frame and the application until
 * one returns true. UpdateCommandUI works out marks and enabled states anew from the engine's
 * mode, the sound option, the pane's running state and the two flags set when the view emits
 * Shown. Code that changes any of these calls it afterwards, or leaves it to the next menu opening
 * or command.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <vector>

#include "documents/shown_file.h"
#include "platform/text.h"
#include "procedure/sound_signal.h"
#include "ui/about_dialog.h"
#include "ui/command_ids.h"
#include "ui/fixed_splitter.h"
#include "ui/lock_indicators.h"
#include "ui/lumbra_view.h"
#include "ui/port_hints.h"
#include "ui/port_setup_dialog.h"
#include "ui/program_images.h"
#include "ui/qt_text.h"
#include "ui/register_window.h"
#include "ui/report_printer.h"

namespace lumbra {

namespace {

// The string table: the status-bar prompt and the tool tip of a command.
struct CommandStrings {
    int m_nCommand;
    const char* m_pPrompt;
    const char* m_pToolTip;
};

// Texts marked _w are Windows-1251 bytes and reach Qt through FromCp1251; the plain ASCII ones
// read the same in that code page. A command may go without a row, as kCmdFilePrintPreview does.
const CommandStrings kStrings[] = {
    {kCmdPageSetup, "Настройки страницы"_w, "Настройки страницы"_w},
    {kCmdChangePriborNo, "Изменить № прибора в протоколе"_w, "Изменить № прибора в протоколе"_w},
    {kCmdArchCatalog, "Каталог по умолчанию для архивирования"_w,
     "Каталог по умолчанию для архивирования"_w},
    {kCmdCheckOSVersForSound, "Проверять ОС для звук. сигнала"_w,
     "Проверять ОС для звук. сигнала"_w},
    {kCmdModeOtk, "ОТК"_w, "ОТК"_w},
    {kCmdModePoverka, "Поверитель"_w, "Поверитель"_w},
    {kCmdChangeFamily, "Изменить фамилию в протоколе..."_w, "Изменить фамилию в протоколе..."_w},
    {kCmdRegister, "Поиск сохраненных протоколов и история их исправлений"_w, "Архив протоколов"_w},
    {kCmdPortSetup, "Устройства портов COM 1…COM 6"_w, "Порты"_w},
    {kCmdFileNew, "Create a new document", "New"},
    {kCmdFileOpen, "Open an existing document", "Open"},
    {kCmdFileSave, "Save the active document", "Save"},
    {kCmdFilePrint, "Print the active document", "Print"},
    {kCmdAppExit, "Quit the application; prompts to save documents", "Exit"},
    {kCmdViewToolbar, "Show or hide the toolbar", "Toggle ToolBar"},
    {kCmdViewStatusBar, "Show or hide the status bar", "Toggle StatusBar"},
    {kCmdAppAbout, "", "About"},
};

// Returns a pointer into the static table, or null for a command without a row, which MakeAction
// tests for.
const CommandStrings* StringsOf(int nCommand) {
    for (const CommandStrings& s : kStrings) {
        if (s.m_nCommand == nCommand) {
            return &s;
        }
    }
    return nullptr;
}

// Text after a tab is what the menu shows in its shortcut column. The key that works is set from
// the accelerator table in BuildMenus, so the two have to be changed together.
struct MenuItem {
    int m_nCommand;  // 0: separator
    const char* m_pText;
};

struct MenuDef {
    const char* m_pTitle;
    std::vector<MenuItem> m_Items;
};

// A command stands here at most once, because BuildMenus files its action in m_Actions under the
// number and a second row would replace the first there. UpdateCommandUI uses the actions of
// kCmdFileSave, kCmdChangePriborNo, kCmdChangeFamily and kCmdPortSetup without a null test, so
// these four rows must stay.
const MenuDef kMenus[] = {
    {"Файл"_w,
     {{kCmdFileOpen, "Открыть отчет...\tCtrl+O"_w},
      {kCmdFileSave, "Сохранить отчет...\tCtrl+S"_w},
      {0, nullptr},
      {kCmdChangePriborNo, "Изменить № прибора в протоколе..."_w},
      {kCmdChangeFamily, "Изменить фамилию в протоколе..."_w},
      {kCmdArchCatalog, "Каталог по умолчанию для архивирования"_w},
      {kCmdRegister, "Архив протоколов..."_w},
      {0, nullptr},
      {kCmdPageSetup, "Настройки страницы"_w},
      {kCmdFilePrintPreview, "Предварительный просмотр"_w},
      {kCmdFilePrint, "Печать...\tCtrl+P"_w},
      {0, nullptr},
      {kCmdAppExit, "Выход"_w}}},
    {"Вид"_w,
     {{kCmdViewToolbar, "Панель инструментов"_w},
      {kCmdViewStatusBar, "Строка состояния"_w},
      {kCmdCheckOSVersForSound, "Проверять ОС для звук. сигнала"_w},
      {kCmdPortSetup, "Порты..."_w}}},
    {"Режим поверки"_w, {{kCmdModeOtk, "ОТК"_w}, {kCmdModePoverka, "Поверитель"_w}}},
    {"About", {{kCmdAppAbout, "О программе..."_w}}},
};

struct Accelerator {
    int m_nCommand;
    QKeySequence m_Keys;
};

// The same five commands get their mark in UpdateCommandUI. One that is checked there but missing
// here would show no mark.
bool IsCheckItem(int nCommand) {
    switch (nCommand) {
        case kCmdCheckOSVersForSound:
        case kCmdModeOtk:
        case kCmdModePoverka:
        case kCmdViewToolbar:
        case kCmdViewStatusBar:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString CMainFrame::Title() {
    return FromCp1251("Viderovezuz-Поверка"_w);
}

CMainFrame::CMainFrame(const PaneOptions& options) {
    setWindowIcon(ProgramIcon());
    setWindowTitle(Title());
    // The order matters: UpdateCommandUI reads the pane's engine and looks up actions that
    // BuildMenus made, so both must exist before anything can call it.
    BuildPanes(options);
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    // The sound option, for the end-of-run signal of every run.
    SetCheckOSVersForSound(m_Settings.ReadInt(kKeyCheckOSVersForSound, kDefCheckOSVersForSound));

    // Only focus inside one of the two panes changes the active pane. When it goes to a menu, a
    // toolbar button, a dialog or another program, the last pane stays active, so a command picked
    // there still goes to the pane the user was working in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
        if (pNow == nullptr) {
            return;
        }
        if (pNow == m_pView || m_pView->isAncestorOf(pNow)) {
            m_bViewActive = true;
        } else if (m_pPane->isAncestorOf(pNow)) {
            m_bViewActive = false;
        }
    });
    UpdateCommandUI();
}

// The splitter is the pane's Qt parent and would otherwise delete it only after this body, during
// the clean-up of child objects. An early delete also takes the pane off the splitter's list, so
// it is not deleted twice.
CMainFrame::~CMainFrame() {
    // The pane first: its engine stops the worker while the view, the
    // dispatcher's targets and this frame still stand.
    delete m_pPane;
    m_pPane = nullptr;
}

void CMainFrame::BuildPanes(const PaneOptions& options) {
    // Fixed rows: the bar between them neither moves, nor shows a resize
    // cursor, nor draws a grip.
    m_pSplitter = new CFixedSplitter(Qt::Vertical, this);
    m_pPane = new CControlPane(m_pSplitter, options);
    m_pView = new CLumbraView(m_pSplitter);
    m_pView->setMinimumHeight(100);
    m_pSplitter->addWidget(m_pPane);
    m_pSplitter->addWidget(m_pView);
    // Factors 0 and 1 give the extra height of a larger window to the report view, while the pane
    // keeps its own.
    m_pSplitter->setStretchFactor(0, 0);
    m_pSplitter->setStretchFactor(1, 1);
    setCentralWidget(m_pSplitter);
    m_pPane->SetReportView(m_pView);
    // The lambda goes through m_pPane each time the printer asks, so the proposal fits the
    // protocol at hand then, not the one at start-up.
    m_pView->Printer().SetPdfProposal([this] { return m_pPane->Archive().ProposePdf(); });

    // Every showing that emits Shown passes here, also one that did not come through the frame's
    // own Show. m_bDocumentShown stays true from the first time on; m_bShownIsProtocol is read
    // anew each time, as a protocol may be followed by some other report.
    connect(m_pView, &CLumbraView::Shown, this, [this] {
        m_bDocumentShown = true;
        m_bShownIsProtocol = m_pPane->Archive().ShownIsProtocol();
        UpdateCommandUI();
    });
    // This calls ViewCommand directly, not OnCommand, so the enable rules are not asked and
    // CommandRouted is not emitted. The pane's PrintCommand below takes the same way.
    connect(m_pView, &CLumbraView::PrintAsked, this, [this] {
        MakeReportPaneActive();
        ViewCommand(kCmdFilePrint);
    });
    connect(m_pPane, &CControlPane::PrintCommand, this, [this](int nCommand) {
        MakeReportPaneActive();
        ViewCommand(nCommand);
    });
    connect(m_pPane, &CControlPane::Countdown, this, &CMainFrame::OnCountdown);
}

// The number is kept as the action's data, by which UpdateCommandUI finds the toolbar button of a
// command. The frame owns the action. Without a row in kStrings the action keeps Qt's default
// tips.
QAction* CMainFrame::MakeAction(int nCommand, const QString& text) {
    auto* pAction = new QAction(text, this);
    pAction->setData(nCommand);
    pAction->setObjectName(QStringLiteral("cmd%1").arg(nCommand));
    if (const CommandStrings* pStrings = StringsOf(nCommand)) {
        pAction->setStatusTip(FromCp1251(pStrings->m_pPrompt));
        pAction->setToolTip(FromCp1251(pStrings->m_pToolTip));
    }
    connect(pAction, &QAction::triggered, this, [this, nCommand] { OnCommand(nCommand); });
    return pAction;
}

void CMainFrame::BuildMenus() {
    for (const MenuDef& def : kMenus) {
        QMenu* pMenu = menuBar()->addMenu(FromCp1251(def.m_pTitle));
        // States such as a running measurement can change without a call to UpdateCommandUI, so
        // the items are refreshed just before they are seen.
        connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        for (const MenuItem& item : def.m_Items) {
            if (item.m_nCommand == 0) {
                pMenu->addSeparator();
                continue;
            }
            QAction* pAction = MakeAction(item.m_nCommand, FromCp1251(item.m_pText));
            pAction->setCheckable(IsCheckItem(item.m_nCommand));
            pMenu->addAction(pAction);
            m_Actions.insert(item.m_nCommand, pAction);
        }
    }
    // The accelerator table. The editing keys have no handler and stay with
    // the edit fields.
    const Accelerator accelerators[] = {
        {kCmdFileNew, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {kCmdFileOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {kCmdFileSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {kCmdFilePrint, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {kCmdNextPane, QKeySequence(Qt::Key_F6)},
        {kCmdPrevPane, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
    };
    for (const Accelerator& a : accelerators) {
        QAction* pAction = m_Actions.value(a.m_nCommand);
        // The new-document command and the two F6 commands have no menu item. They get an action
        // without text, which serves only to carry the key.
        if (pAction == nullptr) {
            pAction = MakeAction(a.m_nCommand, QString());
            m_Actions.insert(a.m_nCommand, pAction);
        }
        pAction->setShortcut(a.m_Keys);
        pAction->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only through a widget that its action belongs to. For the actions
        // without a menu item the window is the only one.
        addAction(pAction);
    }
    // F10 opens the menu bar, so that every menu is at hand from the keyboard.
    auto* pMenuKey = new QAction(this);
    pMenuKey->setShortcut(QKeySequence(Qt::Key_F10));
    connect(pMenuKey, &QAction::triggered, this, [this] {
        menuBar()->setFocus(Qt::ShortcutFocusReason);
        menuBar()->setActiveAction(menuBar()->actions().value(0));
    });
    addAction(pMenuKey);
}

// The buttons have actions of their own, with shorter texts than the menu items. They are kept in
// m_ToolBarActions and not in m_Actions, so a rule for a command has to be applied to both, as
// enable does in UpdateCommandUI.
void CMainFrame::BuildToolBar() {
    m_pToolBar = addToolBar(QStringLiteral("Toolbar"));
    m_pToolBar->setObjectName(QStringLiteral("toolbar"));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_pToolBar->setIconSize(QSize(kToolbarImageWidth, kToolbarImageHeight));
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    const struct {
        int m_nCommand;
        const char* m_pText;
        int m_nImage;
    } buttons[] = {
        {kCmdFileOpen, "Открыть"_w, 0},
        {kCmdFileSave, "Сохранить"_w, 1},
        {kCmdFilePrint, "Печать"_w, 2},
        {kCmdAppAbout, "About", 3},
    };
    // Two passes are needed, since the widest button is known only after the last one is added. If
    // the widest hint is 74, all four become 74 wide; a hint of 260 would be cut to 200.
    int nWidth = 0;
    for (const auto& b : buttons) {
        QAction* pAction = MakeAction(b.m_nCommand, FromCp1251(b.m_pText));
        pAction->setObjectName(QStringLiteral("tool%1").arg(b.m_nCommand));
        pAction->setIcon(ToolbarIcon(b.m_nImage));
        m_pToolBar->addAction(pAction);
        m_ToolBarActions.append(pAction);
        QWidget* pButton = m_pToolBar->widgetForAction(pAction);
        pButton->setAccessibleName(pAction->text());
        nWidth = std::max(nWidth, pButton->sizeHint().width());
    }
    // One size for every button, that of the widest text, within 10 to 200.
    nWidth = std::clamp(nWidth, 10, 200);
    for (QAction* pAction : m_ToolBarActions) {
        m_pToolBar->widgetForAction(pAction)->setFixedWidth(nWidth);
    }
    // The toolbar can also be hidden from the main window's own context menu, past OnCommand. This
    // keeps the mark in the menu right in that case too.
    connect(m_pToolBar, &QToolBar::visibilityChanged, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* pBar = statusBar();
    m_pIdleText = new QLabel(QStringLiteral("Ready"), pBar);
    // A widget added this way is covered while a command's prompt is shown as a temporary message.
    // The countdown is added as a permanent widget, so a prompt does not hide it.
    pBar->addWidget(m_pIdleText, 1);
    m_pPortNote = new QLabel(pBar);
    m_pPortNote->setObjectName(QStringLiteral("portNote"));
    m_pPortNote->hide();
    pBar->addWidget(m_pPortNote);
    m_pCountdownBar = new QProgressBar(pBar);
    m_pCountdownBar->setObjectName(QStringLiteral("countdown"));
    m_pCountdownBar->setFormat(FromCp1251("Ожидание: %v из %m с"_w));
    m_pCountdownBar->setTextVisible(true);
    // The style draws the text over the part done in the highlighted text
    // colour, white, and black over the rest, so that a half-done countdown
    // reads half white, half black. One dark text over a light part done
    // instead (the status field's colour).
    QPalette palette = m_pCountdownBar->palette();
    palette.setColor(QPalette::Highlight, CControlPane::NormalColour());
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    m_pCountdownBar->setPalette(palette);
    // Room for three-digit seconds plus 24 pixels, measured in the bar's own font, so that the
    // text is not cut as the numbers grow.
    m_pCountdownBar->setMinimumWidth(
        m_pCountdownBar->fontMetrics().horizontalAdvance(FromCp1251("Ожидание: 130 из 130 с"_w)) +
        24);
    m_pCountdownBar->setAccessibleName(FromCp1251("Ожидание"_w));
    m_pCountdownBar->hide();
    pBar->addPermanentWidget(m_pCountdownBar);
    m_pLocks = new CLockIndicators(pBar);
}

// The bar counts up while the seconds left go down: 30 left of 130 sets the value to 100 and reads
// "100 из 130". Zero or less in either number ends the display, which also keeps an empty range
// from reaching the bar.
void CMainFrame::OnCountdown(int nSecondsLeft, int nSecondsTotal) {
    if (nSecondsLeft <= 0 || nSecondsTotal <= 0) {
        m_pCountdownBar->hide();
        return;
    }
    m_pCountdownBar->setRange(0, nSecondsTotal);
    m_pCountdownBar->setValue(nSecondsTotal - nSecondsLeft);
    m_pCountdownBar->show();
}

// Must not be called during a run; AppCommand checks that before it calls. The port note comes
// last, after the pane has been set up.
void CMainFrame::OnNewDocument() {
    m_pPane->OnInitialUpdate();
    m_pView->OnInitialUpdate();
    Activate();
    UpdatePortNote();
}

void CMainFrame::Activate() {
    // The geometry is set only before the window is first seen or while it is hidden, so a
    // repeated activation does not move a visible window before maximizing it.
    if (!isVisible()) {
        // Without a window manager a maximized state means nothing: the
        // window takes the screen itself.
        if (QScreen* pScreen = QGuiApplication::primaryScreen()) {
            setGeometry(pScreen->availableGeometry());
        }
    }
    showMaximized();
    setWindowTitle(Title());
    // The stored mode replaces the engine's current one, with kDefPoverkaMode where nothing is
    // stored. UpdateCommandUI must follow, as it reads the mode back from the engine.
    m_pPane->Engine().SetReportMode(m_Settings.ReadInt(kKeyPoverkaMode, kDefPoverkaMode));
    UpdateCommandUI();
}

// The engine holds the only copy of the mode; the frame just asks for it, so the marks in the menu
// cannot differ from what a run uses.
int CMainFrame::ReportMode() const {
    return m_pPane->Engine().GetReportMode();
}

// The document-shown flag is not set here but by the view's Shown signal, so that showings past
// this method count as well. Without a view the result is 0.
int CMainFrame::Show(const std::string& location) {
    if (m_pView == nullptr) {
        return 0;
    }
    return m_pView->Show(location);
}

std::string CMainFrame::Location() {
    return m_pView != nullptr ? m_pView->Location() : std::string();
}

// The flag is set by hand because setFocus brings no focus change while the window is inactive or
// when the view has the focus already.
void CMainFrame::MakeReportPaneActive() {
    m_bViewActive = true;
    m_pView->setFocus(Qt::OtherFocusReason);
}

bool CMainFrame::ViewIsActive() const {
    return m_bViewActive;
}

// The first handler to return true ends the search. With the view active, kCmdRegister is refused
// by ViewCommand, taken by FrameCommand, and reported as "frame". CommandRouted comes after the
// handler has finished, so for a modal dialog it comes after closing. A number without an action
// in m_Actions passes the enable test.
void CMainFrame::OnCommand(int nCommand) {
    // A command whose rule disables it reaches nobody, from any source.
    UpdateCommandUI();
    if (QAction* pAction = m_Actions.value(nCommand); pAction != nullptr && !pAction->isEnabled()) {
        return;
    }
    QString handler;
    const bool bViewActive = ViewIsActive();
    if (bViewActive ? ViewCommand(nCommand) : m_pPane->OnCommand(nCommand)) {
        handler = bViewActive ? QStringLiteral("view") : QStringLiteral("pane");
    } else if (FrameCommand(nCommand)) {
        handler = QStringLiteral("frame");
    } else if (AppCommand(nCommand)) {
        handler = QStringLiteral("app");
    } else {
        return;
    }
    emit CommandRouted(nCommand, handler);
}

// False means that the command is not for the view, and OnCommand goes on to the frame. For the
// commands passed on, the pane's own answer decides.
bool CMainFrame::ViewCommand(int nCommand) {
    switch (nCommand) {
        case kCmdFilePrint:
            m_pView->OnFilePrint();
            return true;
        case kCmdFilePrintPreview:
            m_pView->OnFilePrintPreview();
            return true;
        case kCmdPageSetup:
            m_pView->OnFilePageSetup();
            return true;
        case kCmdFileSave:
        case kCmdFileOpen:
        case kCmdChangePriborNo:
        case kCmdArchCatalog:
            // Passed to the control pane's handlers.
            return m_pPane->OnCommand(nCommand);
        default:
            return false;
    }
}

bool CMainFrame::FrameCommand(int nCommand) {
    switch (nCommand) {
        // These cases let the pane handle its commands when the view is active. kCmdChangeFamily,
        // for one, has no case in ViewCommand and reaches the pane this way.
        case kCmdFileSave:
        case kCmdChangePriborNo:
        case kCmdChangeFamily:
            return m_pPane->OnCommand(nCommand);
        case kCmdRegister:
            ShowRegisterWindow();
            return true;
        case kCmdPortSetup:
            ShowPortSetup();
            return true;
        case kCmdCheckOSVersForSound:
            ToggleSound();
            return true;
        case kCmdModeOtk:
            SetReportMode(kReportModeOtk);
            return true;
        case kCmdModePoverka:
            SetReportMode(kReportModePoverka);
            return true;
        case kCmdViewToolbar:
            m_pToolBar->setVisible(!m_pToolBar->isVisible());
            UpdateCommandUI();
            return true;
        case kCmdViewStatusBar:
            statusBar()->setVisible(!statusBar()->isVisible());
            UpdateCommandUI();
            return true;
        case kCmdNextPane:
        case kCmdPrevPane:
            MovePaneFocus(nCommand == kCmdNextPane);
            return true;
        default:
            return false;
    }
}

bool CMainFrame::AppCommand(int nCommand) {
    switch (nCommand) {
        case kCmdAppAbout: {
            CAboutDialog dialog(this);
            dialog.exec();
            return true;
        }
        // Returns true during a run as well: the command counts as handled, though nothing is set
        // up.
        case kCmdFileNew:
            // The set-up would reopen the port a run is using.
            if (!m_pPane->IsRunning()) {
                OnNewDocument();
            }
            return true;
        case kCmdAppExit:
            close();
            return true;
        default:
            return false;
    }
}

// The engine is set first, since UpdateCommandUI takes the mode from it. The stored value is what
// Activate reads at the next start.
void CMainFrame::SetReportMode(int nMode) {
    m_pPane->Engine().SetReportMode(nMode);
    m_Settings.WriteInt(kKeyPoverkaMode, nMode);
    UpdateCommandUI();
}

void CMainFrame::ShowRegisterWindow() {
    // Made at the first call and kept, so later calls bring the same window back to the front.
    // Find runs on every call, not only the first.
    if (m_pRegisterWindow == nullptr) {
        m_pRegisterWindow = new CRegisterWindow(m_pPane->Register(), *m_pView, this);
    }
    m_pRegisterWindow->show();
    m_pRegisterWindow->raise();
    m_pRegisterWindow->activateWindow();
    m_pRegisterWindow->Find();
}

void CMainFrame::ShowPortSetup() {
    CPortSetupDialog dialog(this, m_Settings);
    // A cancelled dialog leaves the pane's ports and the note alone. OnCommand does not let this
    // command through during a run, because UpdateCommandUI disables it then.
    if (dialog.exec() == QDialog::Accepted) {
        m_pPane->OnPortsChanged();
        UpdatePortNote();
    }
}

void CMainFrame::UpdatePortNote() {
    const QString note = NoUsablePortText(m_Settings);
    m_pPortNote->setText(note);
    m_pPortNote->setVisible(!note.isEmpty());
}

// Any value other than 0 counts as on: 0 becomes 1, while 1 or a stored 2 becomes 0. The live
// option and the stored one are set together, so the choice lasts past this session.
void CMainFrame::ToggleSound() {
    const int nValue = GetCheckOSVersForSound() == 0 ? 1 : 0;
    SetCheckOSVersForSound(nValue);
    m_Settings.WriteInt(kKeyCheckOSVersForSound, nValue);
    UpdateCommandUI();
}

void CMainFrame::MovePaneFocus(bool bNext) {
    // Two panes: next and previous both go to the other one.
    (void)bNext;
    if (ViewIsActive()) {
        m_bViewActive = false;
        m_pPane->FocusFirstControl();
    } else {
        MakeReportPaneActive();
    }
}

// Qt flips a checkable item by itself before it reports the click. Choosing the mode that is
// already set would clear its mark; the call at the start of OnCommand puts it back. setChecked
// does not emit triggered, so setting marks here starts no command.
void CMainFrame::UpdateCommandUI() {
    auto check = [this](int nCommand, bool bChecked) {
        if (QAction* pAction = m_Actions.value(nCommand)) {
            pAction->setChecked(bChecked);
        }
    };
    // The menu's item and the toolbar's button of a command alike.
    auto enable = [this](int nCommand, bool bEnabled) {
        m_Actions.value(nCommand)->setEnabled(bEnabled);
        for (QAction* pAction : m_ToolBarActions) {
            if (pAction->data().toInt() == nCommand) {
                pAction->setEnabled(bEnabled);
            }
        }
    };
    // A shown report that is no protocol prints, but is never filed nor
    // corrected.
    for (int nCommand : {kCmdChangePriborNo, kCmdChangeFamily}) {
        enable(nCommand, m_bDocumentShown && m_bShownIsProtocol);
    }
    // m_bShownIsProtocol starts as true, so saving is enabled before anything has been shown,
    // while the two corrections above also wait for a shown document.
    enable(kCmdFileSave, m_bShownIsProtocol);
    // A run opens its ports by number: the map stays as it is while one goes.
    m_Actions.value(kCmdPortSetup)->setEnabled(!m_pPane->IsRunning());
    const int nMode = ReportMode();
    check(kCmdModeOtk, nMode == kReportModeOtk);
    check(kCmdModePoverka, nMode == kReportModePoverka);
    check(kCmdCheckOSVersForSound, GetCheckOSVersForSound() != 0);
    // isHidden is asked rather than isVisible, which is false for every child while the window
    // itself is not shown yet, as at the end of the constructor. There the marks would come out
    // wrong.
    check(kCmdViewToolbar, m_pToolBar == nullptr || !m_pToolBar->isHidden());
    check(kCmdViewStatusBar, !statusBar()->isHidden());
}

void CMainFrame::resizeEvent(QResizeEvent* pEvent) {
    QMainWindow::resizeEvent(pEvent);
    // The resize brings a second event, which finds the width at 650 and stops. A window made 500
    // wide goes back to 650 and keeps its height.
    if (width() < kMinClientWidth) {
        resize(kMinClientWidth, height());
    }
}

}  // namespace lumbra
