#include "ui/control_pane.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "documents/field_filters.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "procedure/engine_setup.h"
#include "ui/arch_catalog_dialog.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/lumbra_view.h"
#include "ui/out_of_tol_window.h"
#include "ui/port_hints.h"
#include "ui/qt_text.h"
#include "ui/report_dialogs.h"
#include "ui/report_environment.h"

namespace lumbra {

namespace {

QFrame* MakeFrame(QWidget* pParent, const CDialogUnits& du, int x, int y, int w, int h) {
    auto* pFrame = new QFrame(pParent);
    pFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    du.Place(pFrame, x, y, w, h);
    return pFrame;
}

// A group box whose caption sits on its top line, as the form draws it.
QGroupBox* MakeGroup(QWidget* pParent, const CDialogUnits& du, const char* pTitle, int x, int y,
                     int w, int h) {
    auto* pGroup = new QGroupBox(FromCp1251(pTitle), pParent);
    const int nHalf = pGroup->fontMetrics().height() / 2;
    pGroup->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: "
                                         "%1px; }"
                                         "QGroupBox::title { subcontrol-origin: margin; left: "
                                         "%2px; top: 0px; padding: 0px 2px; }")
                              .arg(nHalf)
                              .arg(du.X(4)));
    // A style sheet of its own would otherwise give the caption the
    // application's font instead of the form's.
    pGroup->setFont(pParent->font());
    du.Place(pGroup, x, y, w, h);
    return pGroup;
}

QComboBox* MakePortList(QWidget* pParent, const CDialogUnits& du, int nId, int x, int y,
                        const QString& name) {
    auto* pList = new QComboBox(pParent);
    SetControlId(pList, nId);
    for (int n = 1; n <= CPortMap::kListedPorts; ++n) {
        pList->addItem(QStringLiteral("COM %1").arg(n));
    }
    pList->setAccessibleName(name);
    pList->setGeometry(du.X(x), du.Y(y), du.X(58), pList->sizeHint().height());
    return pList;
}

QLineEdit* MakeEdit(QWidget* pParent, const CDialogUnits& du, int nId, int x, int y, int w, int h,
                    const QString& name) {
    auto* pEdit = new QLineEdit(pParent);
    SetControlId(pEdit, nId);
    pEdit->setAccessibleName(name);
    du.Place(pEdit, x, y, w, h);
    return pEdit;
}

QLabel* MakeLabel(QWidget* pParent, const CDialogUnits& du, const char* pText, int x, int y, int w,
                  int h) {
    auto* pLabel = new QLabel(FromCp1251(pText), pParent);
    du.Place(pLabel, x, y, w, h);
    return pLabel;
}

}  // namespace

CControlPane::CControlPane(QWidget* pParent, const PaneOptions& options)
    : QWidget(pParent),
      m_Options(options),
      m_Bench([this] { return Cp1251ToUtf8(m_Settings.ReadString(kKeyRegister, "")); }) {
    m_pDispatcher = std::make_unique<CWindowDispatcher>(*this, pParent);
    m_pScopedSink = std::make_unique<CScopedMessageSink>(*m_pDispatcher);
    m_pOutOfTol = new COutOfTolWindow(pParent != nullptr ? pParent : this);
    m_pEngine = std::make_unique<CPoverka>(*m_pDispatcher);
    m_pEngine->SetRunObserver(&m_Bench.Recorder());
    BuildForm();
}

CControlPane::~CControlPane() {
    // The boxes close and their callers go on; what the worker still sends
    // is dropped. Then the engine stops its worker and closes its port.
    m_pDispatcher->Shutdown();
    m_Bench.CloseDocuments();
    m_pEngine.reset();
}

void CControlPane::BuildForm() {
    setFont(DialogFont());
    CDialogUnits du(font());

    m_pForm = new QWidget;
    m_pForm->setFont(font());  // made before it has a parent to inherit from
    m_pForm->setFixedSize(du.Size(474, 41));

    // Frames and group boxes first, so that the controls lie on top of them.
    MakeFrame(m_pForm, du, 133, 0, 73, 41);
    MakeFrame(m_pForm, du, 207, 0, 179, 41);
    auto* pGroupHM21 = MakeGroup(m_pForm, du, "СОМ-порт для HM21"_w, 217, 1, 78, 24);
    auto* pGroupRG40 = MakeGroup(m_pForm, du, "СОМ-порт для RG40"_w, 297, 1, 79, 24);

    m_pStatus = new QTextEdit(m_pForm);
    SetControlId(m_pStatus, kIdStatusField);
    m_pStatus->setReadOnly(true);
    m_pStatus->setAcceptRichText(false);
    m_pStatus->setFocusPolicy(Qt::NoFocus);
    m_pStatus->setAccessibleName(QStringLiteral("Состояние поверки"));
    du.Place(m_pStatus, 0, 0, 132, 41);

    m_pStart = new QPushButton(FromCp1251("Начать поверку"_w), m_pForm);
    SetControlId(m_pStart, kIdStartButton);
    m_pStart->setAccessibleName(m_pStart->text());
    m_pStart->setAutoDefault(false);
    du.Place(m_pStart, 135, 2, 68, 23);
    connect(m_pStart, &QPushButton::clicked, this, &CControlPane::OnStartButton);

    m_pLink = new QLabel(m_pForm);
    SetControlId(m_pLink, kIdLinkStatus);
    m_pLink->setAccessibleName(QStringLiteral("Состояние связи"));
    du.Place(m_pLink, 137, 26, 66, 10);

    m_pPortHM21 = MakePortList(m_pForm, du, kIdPortHM21, 228, 10, pGroupHM21->title());
    m_pPortRG40 = MakePortList(m_pForm, du, kIdPortRG40, 308, 10, pGroupRG40->title());
    connect(m_pPortHM21, &QComboBox::activated, this,
            [this](int n) { OnPortChosen(m_pPortHM21, CPoverka::kEntryHM21, n); });
    connect(m_pPortRG40, &QComboBox::activated, this,
            [this](int n) { OnPortChosen(m_pPortRG40, CPoverka::kEntryRG40, n); });

    QLabel* pNetLabel = MakeLabel(m_pForm, du, "Сетевой адрес HM21"_w, 242, 29, 73, 8);
    m_pNetNum = MakeEdit(m_pForm, du, kIdNetNum, 217, 26, 23, 12, pNetLabel->text());
    pNetLabel->setBuddy(m_pNetNum);

    QLabel* pFamilyLabel = MakeLabel(m_pForm, du, "Фамилия:"_w, 392, 0, 36, 8);
    m_pFamily = MakeEdit(m_pForm, du, kIdFamily, 392, 8, 76, 12, pFamilyLabel->text());
    pFamilyLabel->setBuddy(m_pFamily);

    QLabel* pPriborLabel = MakeLabel(m_pForm, du, "№ прибора:"_w, 392, 20, 40, 8);
    m_pPriborNo = MakeEdit(m_pForm, du, kIdPriborNo, 392, 29, 40, 12, pPriborLabel->text());
    pPriborLabel->setBuddy(m_pPriborNo);

    connect(m_pPriborNo, &QLineEdit::textChanged, this, &CControlPane::OnPriborNoChanged);
    connect(m_pFamily, &QLineEdit::textChanged, this, &CControlPane::OnFamilyChanged);
    connect(m_pNetNum, &QLineEdit::textChanged, this, &CControlPane::OnNetNumChanged);

    // The keyboard walks the form as it reads.
    QWidget::setTabOrder(m_pStart, m_pPortHM21);
    QWidget::setTabOrder(m_pPortHM21, m_pPortRG40);
    QWidget::setTabOrder(m_pPortRG40, m_pNetNum);
    QWidget::setTabOrder(m_pNetNum, m_pFamily);
    QWidget::setTabOrder(m_pFamily, m_pPriborNo);

    // A narrow window scrolls the form sideways rather than squeezing it.
    m_pScroll = new QScrollArea(this);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setWidget(m_pForm);
    m_pScroll->setWidgetResizable(false);
    m_pScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pScroll->setFocusPolicy(Qt::NoFocus);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pScroll);
    const int nHeight = m_pForm->height() + m_pScroll->horizontalScrollBar()->sizeHint().height();
    setFixedHeight(std::max(kMinRowHeight, nHeight));
    setMinimumWidth(100);

    // What a narrow pane may take from the form, in this order, before it
    // scrolls: the status field down to its longest progress line, the
    // surname field down to the width of the number field, then the gaps
    // at the right end of the port frame, before the surname column and
    // after it. Everything right of a gap moves left with it.
    m_Natural.clear();
    for (QWidget* pChild : m_pForm->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        m_Natural.push_back({pChild, pChild->geometry()});
    }
    m_nNaturalWidth = m_pForm->width();
    m_Slack = {{du.X(132), 0},  // the status field: its start is set in LayOutForm
               {du.X(468), du.X(468 - 432)},
               {du.X(386), du.X(7)},
               {du.X(392), du.X(5)},
               {du.X(474), du.X(5)}};
}

int CControlPane::StatusFieldMinWidth() const {
    const QFontMetrics metrics(m_pStatus->document()->defaultFont());
    const int nFrame = m_pStatus->width() - m_pStatus->viewport()->width();
    return metrics.horizontalAdvance(FromCp1251("Считывание значений"_w)) + nFrame +
           2 * int(m_pStatus->document()->documentMargin()) + 4;
}

// The form squeezed into nWidth: x positions are mapped through the slack
// taken at each place (a place ends at m_nEnd and gives up to m_nMost
// pixels just before it); a control that spans a place narrows with it.
void CControlPane::LayOutForm(int nWidth) {
    if (m_Natural.empty()) {
        return;
    }
    std::vector<Slack> taken = m_Slack;
    const int nStatusEnd = taken[0].m_nEnd;
    taken[0].m_nMost = std::max(0, nStatusEnd - StatusFieldMinWidth());
    int nDeficit = std::max(0, m_nNaturalWidth - nWidth);
    for (Slack& slack : taken) {
        slack.m_nMost = std::min(slack.m_nMost, nDeficit);
        nDeficit -= slack.m_nMost;
    }
    auto map = [&taken](int x) {
        int nShift = 0;
        for (const Slack& slack : taken) {
            const int nFrom = slack.m_nEnd - slack.m_nMost;
            nShift += std::clamp(x - nFrom, 0, slack.m_nMost);
        }
        return x - nShift;
    };
    for (const auto& [pChild, natural] : m_Natural) {
        const int nLeft = map(natural.left());
        const int nRight = map(natural.left() + natural.width());
        pChild->setGeometry(nLeft, natural.top(), nRight - nLeft, natural.height());
    }
    m_pForm->setFixedWidth(map(m_nNaturalWidth));
}

void CControlPane::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    LayOutForm(width());
}

void CControlPane::SetReportView(CLumbraView* pView) {
    m_pView = pView;
    m_pEnvironment = std::make_unique<CReportEnvironment>(m_Settings, *m_pEngine, *m_pDispatcher);
    m_pDialogs = std::make_unique<CReportDialogs>(window());
    m_Bench.OpenDocuments(*m_pView, *m_pDialogs, *m_pEnvironment);
}

void CControlPane::OnInitialUpdate() {
    m_pStatus->setFont(FixedPitchFont());
    m_pStatus->document()->setDefaultFont(FixedPitchFont());
    QTextOption option = m_pStatus->document()->defaultTextOption();
    option.setAlignment(Qt::AlignLeft);
    m_pStatus->document()->setDefaultTextOption(option);
    SetStatusColour(StatusColour::kNormal);

    TestOpenBothPorts();

    m_pPriborNo->setText(FromCp1251(m_Settings.ReadString(kKeyPriborNo, kDefPriborNo)));
    m_pFamily->setText(FromCp1251(m_Settings.ReadString(kKeyFamily, kDefFamily)));
    m_pNetNum->setText(FromCp1251(m_Settings.ReadString(kKeyNetNum, kDefNetNum)));
    UpdateFieldCopies();
    ConfigureEngine();
    // The status field's font sets how far it may narrow.
    LayOutForm(width());
}

void CControlPane::ConfigureEngine() {
    EngineSetup setup;
    setup.m_nPortHM21 = m_nPortHM21;
    setup.m_nPortRG40 = m_nPortRG40;
    setup.m_nNetAddress = NetNumValue(ToCp1251(m_pNetNum->text()));
    if (m_Options.m_nCountdownSeconds) {
        SetShortCountdowns(setup, *m_Options.m_nCountdownSeconds);
    }
    // The report mode is the frame's; it may change at any time.
    setup.m_nReportMode = m_pEngine->GetReportMode();
    setup.m_ReportPath = m_Options.m_ReportPath;
    // Refused while a run goes on; the port lists are disabled then, and the
    // start button only configures an idle engine.
    ApplyEngineSetup(*m_pEngine, setup);
}

void CControlPane::TestOpenPort(QComboBox* pList, int nEntry, const char* key, int nDefault) {
    const int n = m_Settings.ReadInt(key, nDefault);
    const bool bOpened =
        m_pEngine->TestOpenPort(nEntry, n, PortAfterTest::kClosed) == PortTest::kOpened;
    ShowPortIndex(pList, nEntry, bOpened && n >= 1 && n <= pList->count() ? n - 1 : -1);
    PortOfEntry(nEntry) = n;
}

void CControlPane::OnPortsChanged() {
    if (IsRunning()) {
        return;
    }
    TestOpenBothPorts();
    ConfigureEngine();
}

void CControlPane::TestOpenBothPorts() {
    TestOpenPort(m_pPortHM21, CPoverka::kEntryHM21, kKeyCommNumHM21, kDefCommNumHM21);
    TestOpenPort(m_pPortRG40, CPoverka::kEntryRG40, kKeyCommNumRG40, kDefCommNumRG40);
    SetPortToolTips(m_pPortHM21, m_Settings);
    SetPortToolTips(m_pPortRG40, m_Settings);
}

void CControlPane::OnPortChosen(QComboBox* pList, int nEntry, int nIndex) {
    const int n = nIndex + 1;
    const PortTest test = m_pEngine->TestOpenPort(nEntry, n, PortAfterTest::kLeftOpen);
    if (test == PortTest::kRefused) {
        // A choice that reached the list before its queued disabling: the
        // run keeps its ports, and the list shows them again.
        ShowPortIndex(pList, nEntry, m_nShownPort[nEntry]);
        return;
    }
    if (test == PortTest::kOpened) {
        ShowPortIndex(pList, nEntry, nIndex);
        m_Settings.WriteInt(nEntry == CPoverka::kEntryHM21 ? kKeyCommNumHM21 : kKeyCommNumRG40, n);
    } else {
        ShowMessage(
            m_pEngine->WithAccessHint(
                "Ошибка инициализации порта!Возможно он занят другим приложением или устройством!"_w),
            MsgIcon::kWarning, "Предупреждение..."_w);
        ShowPortIndex(pList, nEntry, -1);
    }
    // The engine takes the number tried either way: a run reports a port that
    // did not open as not ready.
    PortOfEntry(nEntry) = n;
    ConfigureEngine();
}

void CControlPane::ShowPortIndex(QComboBox* pList, int nEntry, int nIndex) {
    pList->setCurrentIndex(nIndex);
    m_nShownPort[nEntry] = nIndex;
}

void CControlPane::OnPriborNoChanged(const QString& text) {
    const std::string typed = ToCp1251(text);
    const std::string digits = FilterPriborNo(typed);
    if (digits != typed) {
        m_pPriborNo->setText(FromCp1251(digits));  // checked again as a change
        return;
    }
    m_Settings.WriteString(kKeyPriborNo, digits);
    UpdateFieldCopies();
}

void CControlPane::OnFamilyChanged(const QString& text) {
    m_Settings.WriteString(kKeyFamily, ToCp1251(text));
    UpdateFieldCopies();
}

void CControlPane::OnNetNumChanged(const QString& text) {
    const std::string typed = ToCp1251(text);
    const std::string kept = FilterNetNum(typed);
    if (kept != typed) {
        m_pNetNum->setText(FromCp1251(kept));  // checked again as a change
        return;
    }
    m_Settings.WriteString(kKeyNetNum, kept);
}

void CControlPane::UpdateFieldCopies() {
    m_pDispatcher->SetFieldCopies(ToCp1251(m_pPriborNo->text()), ToCp1251(m_pFamily->text()));
}

void CControlPane::OnStartButton() {
    CPoverka& e = *m_pEngine;
    if (e.m_bRunning.load() != 0) {
        e.RequestStop();
        return;
    }
    ConfigureEngine();
    if (e.m_bReportShown.load() != 0) {
        if (!m_Bench.HasDocuments() ||
            m_Bench.Archive().RunActionsDialog() != ActionsResult::kContinue) {
            return;
        }
        e.m_bReportShown = 0;
    }
    e.StartVerification();
}

bool CControlPane::OnCommand(int nCommand) {
    switch (nCommand) {
        case kCmdFileSave:
            m_Bench.Run(DocumentCommand::kSave);
            break;
        case kCmdFileOpen:
            m_Bench.Run(DocumentCommand::kOpen);
            break;
        case kCmdChangePriborNo:
            m_Bench.Run(DocumentCommand::kChangePriborNo);
            break;
        case kCmdChangeFamily:
            m_Bench.Run(DocumentCommand::kChangeFamily);
            break;
        case kCmdArchCatalog:
            OnArchCatalog();
            break;
        case kCmdFilePrint:
        case kCmdFilePrintPreview:
        case kCmdPageSetup:
            emit PrintCommand(nCommand);
            break;
        default:
            return false;
    }
    emit CommandHandled(nCommand);
    return true;
}

void CControlPane::FocusFirstControl() {
    // Given by a key (F6): the window then draws the focus, as after Tab;
    // a tab reason outside a Tab key's own handling would not.
    m_pStart->setFocus(Qt::ShortcutFocusReason);
}

void CControlPane::OnArchCatalog() {
    CArchCatalogDialog dialog(window(), m_Settings);
    dialog.exec();
}

// The engine's calls, on the window thread.

void CControlPane::SetStatusText(std::string_view text) {
    m_pStatus->setPlainText(WidgetText(text));
}

void CControlPane::SetStatusColour(StatusColour colour) {
    QPalette palette = m_pStatus->palette();
    palette.setColor(QPalette::Base,
                     colour == StatusColour::kFailure ? FailureColour() : NormalColour());
    m_pStatus->setPalette(palette);
}

void CControlPane::SetLinkStatus(std::string_view text) {
    m_pLink->setText(WidgetText(text));
}

void CControlPane::SetButtonText(std::string_view text) {
    m_pStart->setText(WidgetText(text));
    m_pStart->setAccessibleName(m_pStart->text());
}

void CControlPane::EnablePortLists(bool bEnable) {
    m_pPortHM21->setEnabled(bEnable);
    m_pPortRG40->setEnabled(bEnable);
}

std::string CControlPane::PriborNoText() {
    return ToCp1251(m_pPriborNo->text());
}

std::string CControlPane::FamilyText() {
    return ToCp1251(m_pFamily->text());
}

void CControlPane::ShowLocation(const std::string& path) {
    if (m_pView != nullptr) {
        m_pView->Show(path);
    }
}

void CControlPane::SetOutOfTolCaption(std::string_view caption) {
    m_pOutOfTol->SetCaption(caption);
}

void CControlPane::SetOutOfTolText(std::string_view text) {
    m_pOutOfTol->SetListText(text);
}

void CControlPane::ShowOutOfTol() {
    m_pOutOfTol->ShowOnTop();
}

void CControlPane::HideOutOfTol() {
    m_pOutOfTol->hide();
}

void CControlPane::CountdownProgress(int nSecondsLeft, int nSecondsTotal) {
    emit Countdown(nSecondsLeft, nSecondsTotal);
}

}  // namespace lumbra
