/*
 * Shows a grid with one row for each COM number, keeps the operator's choices in m_Setup and
 * writes them to the settings only on acceptance. Data enters from two sides: a listing from the
 * watcher goes through ShowListing and redraws the rows, while a pick in a list goes to
 * m_Setup.Choose and redraws the facts of its own row. The widgets are filled from m_Setup, so it
 * is the state to change, not they. BuildRows has to run before ShowRows, because filling a row
 * looks its widgets up in m_Rows.
 */
#include "ui/port_setup_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_sink.h"
#include "platform/port_watcher.h"
#include "platform/text.h"
#include "settings/port_settings.h"
#include "settings/settings_store.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

// The values are the grid's column numbers. BuildRows stretches the run from kColDevice to
// kColState, so a column added between them stretches too.
enum Column { kColPort, kColChoice, kColDevice, kColDescription, kColAccess, kColState };

// Makes one read-only cell; for port 3 and the name "device" the object is called "device3". Word
// wrap makes its height depend on its width, which ShowListing has to allow for when it sizes the
// dialog.
QLabel* MakeFact(QWidget* pParent, const QString& name, int nPort, int nMinWidth) {
    auto* pLabel = new QLabel(pParent);
    pLabel->setObjectName(name + QString::number(nPort));
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pLabel->setWordWrap(true);
    pLabel->setMinimumWidth(nMinWidth);
    return pLabel;
}

}  // namespace

// The folder is copied out of roots here, before the body moves roots into the watcher. The added
// slash lets ChoiceLabel cut the prefix and leave a bare name.
CPortSetupDialog::CPortSetupDialog(QWidget* pParent, CSettingsStore& settings,
                                   SerialScanRoots roots, int nRescanMs)
    : QDialog(pParent),
      m_Settings(settings),
      m_Setup(ReadMappedPorts(settings)),
      m_ByIdDir(roots.m_ByIdDir + "/") {
    // Set before BuildRows, which measures its spacings and widths in units of this font.
    setFont(DialogFont());
    setWindowTitle(FromCp1251("Порты"_w));
    setObjectName(QStringLiteral("portSetup"));
    BuildRows();
    // Shows the ports as the settings map them, without waiting for the first scan.
    ShowRows();

    // The watcher's thread posts; the listing is taken in here, on the
    // window thread. Posting to this dialog is safe while the watcher lives,
    // and the watcher goes before the dialog.
    m_pWatcher = std::make_unique<CPortWatcher>(
        ReadMappedPorts(m_Settings), std::move(roots), nRescanMs,
        [this](std::vector<SerialDeviceInfo> devices) {
            // The listing is moved into the queued call, and the inner lambda is mutable so that
            // it can be moved on to ShowListing instead of copied.
            QMetaObject::invokeMethod(
                this,
                [this, devices = std::move(devices)]() mutable { ShowListing(std::move(devices)); },
                Qt::QueuedConnection);
        });
}

// Stops the watcher before any other part of the dialog is torn down. The destructor stands in
// this file because unique_ptr needs the complete CPortWatcher to delete it.
CPortSetupDialog::~CPortSetupDialog() {
    m_pWatcher.reset();
}

void CPortSetupDialog::BuildRows() {
    CDialogUnits du(font());
    auto* pLayout = new QVBoxLayout(this);
    auto* pIntro = new QLabel(
        FromCp1251("Выберите для каждого номера COM своё устройство. Устройство лучше выбирать "
                   "по постоянному имени (/dev/serial/by-id/...): оно не меняется, когда "
                   "адаптер переставляют в другое гнездо USB. Список обновляется сам, когда "
                   "адаптер подключают или отключают."_w),
        this);
    pIntro->setWordWrap(true);
    pLayout->addWidget(pIntro);

    auto* pGrid = new QGridLayout;
    pGrid->setHorizontalSpacing(du.X(6));
    pGrid->setVerticalSpacing(du.Y(4));
    const struct {
        Column m_Column;
        const char* m_pTitle;
    } headers[] = {
        {kColPort, "Порт"_w},           {kColChoice, "Назначено"_w}, {kColDevice, "Устройство"_w},
        {kColDescription, "Адаптер"_w}, {kColAccess, "Доступ"_w},    {kColState, "Состояние"_w},
    };
    // The headings take grid row 0, so COM n sits in grid row n.
    for (const auto& h : headers) {
        auto* pHeader = new QLabel(FromCp1251(h.m_pTitle), this);
        QFont bold = pHeader->font();
        bold.setBold(true);
        pHeader->setFont(bold);
        pGrid->addWidget(pHeader, 0, h.m_Column, Qt::AlignLeft | Qt::AlignBottom);
    }
    // Rows are appended in port order: COM n lands at m_Rows[n - 1], where Choice and ShowFacts
    // look for it.
    for (int n = 1; n <= CPortSetup::kRows; ++n) {
        Row row;
        auto* pPort = new QLabel(QStringLiteral("COM %1").arg(n), this);
        row.m_pChoice = new QComboBox(this);
        row.m_pChoice->setObjectName(QStringLiteral("choice%1").arg(n));
        row.m_pChoice->setAccessibleName(pPort->text());
        row.m_pChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        row.m_pChoice->setMinimumWidth(du.X(120));
        pPort->setBuddy(row.m_pChoice);
        row.m_pDevice = MakeFact(this, QStringLiteral("device"), n, du.X(60));
        row.m_pDescription = MakeFact(this, QStringLiteral("adapter"), n, du.X(110));
        row.m_pAccess = MakeFact(this, QStringLiteral("access"), n, du.X(90));
        row.m_pState = MakeFact(this, QStringLiteral("state"), n, du.X(70));
        pGrid->addWidget(pPort, n, kColPort, Qt::AlignTop);
        pGrid->addWidget(row.m_pChoice, n, kColChoice, Qt::AlignTop);
        pGrid->addWidget(row.m_pDevice, n, kColDevice, Qt::AlignTop);
        pGrid->addWidget(row.m_pDescription, n, kColDescription, Qt::AlignTop);
        pGrid->addWidget(row.m_pAccess, n, kColAccess, Qt::AlignTop);
        pGrid->addWidget(row.m_pState, n, kColState, Qt::AlignTop);
        // QComboBox sends activated only for a pick by the user, not for setCurrentIndex, so
        // FillChoices can refill a list without changing m_Setup. The item's data holds the full
        // path; its label may be shortened.
        connect(row.m_pChoice, &QComboBox::activated, this, [this, n](int nIndex) {
            m_Setup.Choose(n, ToUtf8Path(Choice(n)->itemData(nIndex).toString()));
            ShowFacts(n);
        });
        m_Rows.push_back(row);
    }
    for (int c = kColDevice; c <= kColState; ++c) {
        pGrid->setColumnStretch(c, 1);
    }
    pLayout->addLayout(pGrid);
    pLayout->addStretch(1);

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOk = pButtons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    SetControlId(pOk, kIdOk);
    pOk->setDefault(true);
    QPushButton* pCancel =
        pButtons->addButton(FromCp1251("Отмена"_w), QDialogButtonBox::RejectRole);
    SetControlId(pCancel, kIdCancel);
    // QDialog::accept is virtual, so this reaches the override below with its check.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
}

// The count goes up after the rows are redrawn, so whoever sees it grow finds the new listing
// already in the widgets.
void CPortSetupDialog::ShowListing(std::vector<SerialDeviceInfo> devices) {
    m_Setup.SetDevices(std::move(devices));
    ShowRows();
    ++m_nListings;
    // Longer texts than before: the dialog grows to show them whole.
    layout()->activate();
    // The dialog grows but does not shrink: at 700 wide with a hint of 640 it stays 700. The
    // height is worked out for that final width, since wrapped labels need fewer lines in a wider
    // dialog.
    const int nWidth = std::max(width(), sizeHint().width());
    const int nHeight =
        std::max(height(), layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(nWidth)
                                                         : sizeHint().height());
    if (nWidth != width() || nHeight != height()) {
        resize(nWidth, nHeight);
    }
}

// The rfind from position 0 tests for a prefix. With the folder "/dev/serial/by-id/", the path
// "/dev/serial/by-id/usb-A" shows as "usb-A", and "/dev/ttyS0" shows whole.
QString CPortSetupDialog::ChoiceLabel(const std::string& path) const {
    if (path.empty()) {
        return FromCp1251(CPortSetup::ChoiceText(path));
    }
    // The folder of the stable names goes without saying.
    return FromUtf8Path(path.rfind(m_ByIdDir, 0) == 0 ? path.substr(m_ByIdDir.size()) : path);
}

void CPortSetupDialog::ShowRows() {
    for (int n = 1; n <= CPortSetup::kRows; ++n) {
        FillChoices(n);
        ShowFacts(n);
    }
}

void CPortSetupDialog::FillChoices(int nPort) {
    QComboBox* pChoice = Choice(nPort);
    // An open list is left alone until the operator has picked from it; the
    // next listing brings it up to date.
    if (pChoice->view() != nullptr && pChoice->view()->isVisible()) {
        return;
    }
    // Rebuilds the list from m_Setup and selects the chosen path again, as clear() drops the
    // selection. The tool tip carries the full path that the label may leave out.
    pChoice->clear();
    for (const std::string& path : m_Setup.Choices(nPort)) {
        pChoice->addItem(ChoiceLabel(path), FromUtf8Path(path));
        pChoice->setItemData(pChoice->count() - 1, FromUtf8Path(path), Qt::ToolTipRole);
        if (path == m_Setup.Chosen(nPort)) {
            pChoice->setCurrentIndex(pChoice->count() - 1);
        }
    }
}

// Ports count from 1; at() throws for a number with no row.
void CPortSetupDialog::ShowFacts(int nPort) {
    const PortRowText text = m_Setup.RowText(nPort);
    const Row& row = m_Rows.at(nPort - 1);
    row.m_pDevice->setText(FromCp1251(text.m_Device));
    row.m_pDescription->setText(FromCp1251(text.m_Description));
    row.m_pAccess->setText(FromCp1251(text.m_Access));
    row.m_pState->setText(FromCp1251(text.m_State));
}

// A refused check returns before QDialog::accept, which leaves the dialog open with its choices
// intact. The settings are written before the dialog closes, so its caller finds them up to date.
void CPortSetupDialog::accept() {
    const PortSetupCheck check = m_Setup.Check();
    if (!check.m_bAccepted) {
        ShowMessage(check.m_Message, MsgIcon::kWarning, "Предупреждение..."_w);
        return;
    }
    WritePortSetup(m_Settings, m_Setup);
    QDialog::accept();
}

}  // namespace lumbra
