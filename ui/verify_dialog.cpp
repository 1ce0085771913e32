/*
 * Presents an archive check as a tree of groups with counts and turns the user's choices into
 * signals. The dialog keeps its own copy of the report, and each finding's row stores that
 * finding's index in the copy, so a selected row leads back to its finding, to the enabled buttons
 * and to the path that is emitted. The report is replaced and the tree rebuilt together, because
 * an index means something only against the report it was taken from.
 */
#include "ui/verify_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/text.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

// The data of an item that is no finding: a class, an unreadable file.
constexpr int kNoFinding = -1;

}  // namespace

CVerifyDialog::CVerifyDialog(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("verifyDialog"));
    setWindowTitle(FromCp1251("Проверка архива"_w));
    setModal(false);
    m_pVerdict = new QLabel(this);
    m_pVerdict->setObjectName(QStringLiteral("verdict"));
    m_pVerdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pFindings = new QTreeWidget(this);
    m_pFindings->setObjectName(QStringLiteral("findings"));
    m_pFindings->setColumnCount(3);
    m_pFindings->setHeaderLabels({FromCp1251("Класс и файл"_w), FromCp1251("Строка журнала"_w),
                                  FromCp1251("Подробности"_w)});
    m_pFindings->header()->setStretchLastSection(true);
    m_pFindings->setRootIsDecorated(true);

    auto button = [this](const char* pName, const char* pCaption) {
        auto* pButton = new QPushButton(FromCp1251(pCaption), this);
        pButton->setObjectName(QString::fromLatin1(pName));
        // A push button in a QDialog is auto-default unless told otherwise, so Enter pressed in
        // the tree could click one of these.
        pButton->setAutoDefault(false);
        return pButton;
    };
    m_pOpen = button("open", "Открыть"_w);
    m_pAccept = button("accept", "Принять изменения..."_w);
    m_pAgain = button("again", "Проверить снова"_w);
    QPushButton* pClose = button("close", "Закрыть"_w);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pOpen);
    pButtons->addWidget(m_pAccept);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pAgain);
    pButtons->addWidget(pClose);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pVerdict);
    pLayout->addWidget(m_pFindings, 1);
    pLayout->addLayout(pButtons);
    resize(900, 480);

    // Shared by the button and the double click. A double click also reaches rows for which the
    // button is disabled, so the finding is tested again here.
    auto open = [this] {
        if (const VerifyFinding* pFinding = Current(); pFinding && VerifyFindingOpens(*pFinding)) {
            emit OpenAsked(PathOf(*pFinding));
        }
    };
    connect(m_pOpen, &QPushButton::clicked, this, open);
    connect(m_pFindings, &QTreeWidget::itemDoubleClicked, this, open);
    connect(m_pAccept, &QPushButton::clicked, this, [this] {
        if (const VerifyFinding* pFinding = Current();
            pFinding && VerifyFindingAccepts(*pFinding)) {
            emit AcceptAsked(PathOf(*pFinding));
        }
    });
    connect(m_pAgain, &QPushButton::clicked, this, &CVerifyDialog::CheckAsked);
    connect(pClose, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pFindings, &QTreeWidget::currentItemChanged, this, &CVerifyDialog::UpdateButtons);
    // No row is current yet, so this starts both finding buttons disabled.
    UpdateButtons();
}

void CVerifyDialog::Show(const VerifyReport& report) {
    m_Report = report;
    m_pVerdict->setText(FromCp1251("Архив: "_w) + FromUtf8Path(report.m_Root) +
                        QStringLiteral("\n") + QString::fromStdString(VerifyVerdict(report)));
    m_pFindings->clear();
    // Relies on the class values running from 0 to kVerifyClasses - 1. Each pass scans the whole
    // list, so findings keep the report's order within their group.
    for (int n = 0; n < kVerifyClasses; ++n) {
        const VerifyClass kind = VerifyClass(n);
        auto* pClass = new QTreeWidgetItem(m_pFindings);
        pClass->setText(0, QString::fromStdString(VerifyClassName(kind)) + QStringLiteral(": ") +
                               QString::number(report.Count(kind)));
        // Must be set explicitly: an item without this data would read back as 0, the index of the
        // first finding.
        pClass->setData(0, Qt::UserRole, kNoFinding);
        if (kind == VerifyClass::kUnchanged) {
            continue;  // counted only: thousands of lines that say nothing
        }
        for (size_t i = 0; i < report.m_Findings.size(); ++i) {
            const VerifyFinding& finding = report.m_Findings[i];
            if (finding.m_Class != kind) {
                continue;
            }
            auto* pItem = new QTreeWidgetItem(pClass);
            pItem->setText(0, FromUtf8Path(finding.m_Path));
            if (finding.m_nLine != 0) {
                pItem->setText(1, QString::number(finding.m_nLine));
            }
            pItem->setText(2, QString::fromStdString(finding.m_Detail));
            // The index is into the whole list, not the group: if findings 0 and 2 share a class
            // and 1 has another, the first group's rows hold 0 and 2.
            pItem->setData(0, Qt::UserRole, int(i));
        }
        pClass->setExpanded(true);
    }
    if (!report.m_Unreadable.empty()) {
        auto* pUnread = new QTreeWidgetItem(m_pFindings);
        pUnread->setText(
            0, FromCp1251("не прочитаны: "_w) + QString::number(report.m_Unreadable.size()));
        pUnread->setData(0, Qt::UserRole, kNoFinding);
        for (const std::string& unreadable : report.m_Unreadable) {
            auto* pItem = new QTreeWidgetItem(pUnread);
            pItem->setText(0, QString::fromStdString(unreadable));
            pItem->setData(0, Qt::UserRole, kNoFinding);
        }
        pUnread->setExpanded(true);
    }
    m_pFindings->resizeColumnToContents(0);
    m_pFindings->resizeColumnToContents(1);
    // The rebuilt tree has no current row, so the buttons are brought in line with that here
    // without relying on a selection signal.
    UpdateButtons();
}

void CVerifyDialog::SetChecking(bool bChecking) {
    m_pAgain->setEnabled(!bChecking);
}

// The pointer goes into m_Report and is good only until the next Show. With three findings, index
// 2 yields the last one, while -1, 3 or no current row yield null.
const VerifyFinding* CVerifyDialog::Current() const {
    const QTreeWidgetItem* pItem = m_pFindings->currentItem();
    const int nIndex = pItem == nullptr ? kNoFinding : pItem->data(0, Qt::UserRole).toInt();
    return nIndex >= 0 && size_t(nIndex) < m_Report.m_Findings.size()
               ? &m_Report.m_Findings[size_t(nIndex)]
               : nullptr;
}

void CVerifyDialog::UpdateButtons() {
    const VerifyFinding* pFinding = Current();
    m_pOpen->setEnabled(pFinding != nullptr && VerifyFindingOpens(*pFinding));
    m_pAccept->setEnabled(pFinding != nullptr && VerifyFindingAccepts(*pFinding));
}

// Root and path are joined as UTF-8 bytes and converted once. The result is an independent string,
// so it outlives a replacement of the report.
QString CVerifyDialog::PathOf(const VerifyFinding& finding) const {
    return FromUtf8Path(m_Report.m_Root + "/" + finding.m_Path);
}

}  // namespace lumbra
