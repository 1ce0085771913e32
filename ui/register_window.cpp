#include "ui/register_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "documents/report_view.h"
#include "platform/text.h"
#include "register/register_access.h"
#include "register/register_time.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

QString Text(const char* pCp1251) {
    return FromCp1251(pCp1251);
}
QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// "2006-03-01T10:15:00+03:00" as a person reads it: "01.03.2006 10:15".
QString Moment(const std::string& at) {
    if (at.size() < 16) {
        return Utf8(at);
    }
    return Utf8(at.substr(8, 2) + "." + at.substr(5, 2) + "." + at.substr(0, 4) + " " +
                at.substr(11, 5));
}

QTableWidget* MakeTable(const QStringList& headings, QWidget* pParent) {
    auto* pTable = new QTableWidget(0, int(headings.size()), pParent);
    pTable->setHorizontalHeaderLabels(headings);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->verticalHeader()->hide();
    pTable->horizontalHeader()->setStretchLastSection(true);
    return pTable;
}

// The last cell is a path, often wider than the table: its tool tip shows it
// whole.
void SetRow(QTableWidget* pTable, int nRow, const QStringList& cells) {
    for (int i = 0; i < cells.size(); ++i) {
        auto* pItem = new QTableWidgetItem(cells[i]);
        if (i + 1 == cells.size()) {
            pItem->setToolTip(cells[i]);
        }
        pTable->setItem(nRow, i, pItem);
    }
}

}  // namespace

CRegisterWindow::CRegisterWindow(CRegisterAccess& access, IReportView& view, QWidget* pParent)
    : QDialog(pParent), m_Access(access), m_View(view) {
    setObjectName(QStringLiteral("registerWindow"));
    setWindowTitle(Text("Архив протоколов"_w));
    setModal(false);

    m_pSerial = new QLineEdit(this);
    m_pSerial->setObjectName(QStringLiteral("serial"));
    m_pSerial->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    m_pFrom = new QLineEdit(this);
    m_pFrom->setObjectName(QStringLiteral("from"));
    m_pTo = new QLineEdit(this);
    m_pTo->setObjectName(QStringLiteral("to"));
    for (QLineEdit* pDate : {m_pFrom, m_pTo}) {
        pDate->setPlaceholderText(Text("д-м-гггг"_w));
    }
    m_pSurname = new QLineEdit(this);
    m_pSurname->setObjectName(QStringLiteral("surname"));
    m_pMode = new QComboBox(this);
    m_pMode->setObjectName(QStringLiteral("mode"));
    m_pMode->addItem(Text("все"_w), QString());
    m_pMode->addItem(Text("ОТК"_w), QString(ReportModeWord(ReportMode::kOtk)));
    m_pMode->addItem(Text("Поверитель"_w), QString(ReportModeWord(ReportMode::kPoverka)));
    m_pResult = new QComboBox(this);
    m_pResult->setObjectName(QStringLiteral("result"));
    m_pResult->addItem(Text("все"_w), QString());
    m_pResult->addItem(Text("в допуске"_w), QString(ProtocolResultWord(ProtocolResult::kPassed)));
    m_pResult->addItem(Text("вне допуска"_w), QString(ProtocolResultWord(ProtocolResult::kFailed)));
    auto* pFind = new QPushButton(Text("Найти"_w), this);
    pFind->setObjectName(QStringLiteral("find"));
    pFind->setDefault(true);

    auto* pFilters = new QFormLayout;
    pFilters->addRow(Text("№ прибора:"_w), m_pSerial);
    auto* pDates = new QHBoxLayout;
    pDates->addWidget(m_pFrom);
    pDates->addWidget(new QLabel(Text("по"_w), this));
    pDates->addWidget(m_pTo);
    pFilters->addRow(Text("Сохранен с:"_w), pDates);
    pFilters->addRow(Text("Фамилия:"_w), m_pSurname);
    pFilters->addRow(Text("Режим:"_w), m_pMode);
    pFilters->addRow(Text("Результат:"_w), m_pResult);
    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pFilters, 1);
    pTop->addWidget(pFind, 0, Qt::AlignBottom);

    m_pTable = MakeTable({Text("Сохранен"_w), Text("№ прибора"_w), Text("Модель"_w),
                          Text("Режим"_w), Text("Фамилия"_w), Text("Результат"_w), Text("Файл"_w)},
                         this);
    m_pTable->setObjectName(QStringLiteral("protocols"));
    m_pTable->installEventFilter(this);
    m_pHistory = MakeTable({Text("Исправлен"_w), Text("Пользователь"_w), Text("Поле"_w),
                            Text("Было"_w), Text("Стало"_w), Text("Прежняя версия"_w)},
                           this);
    m_pHistory->setObjectName(QStringLiteral("history"));
    auto* pSplit = new QSplitter(Qt::Vertical, this);
    pSplit->addWidget(m_pTable);
    auto* pHistoryBox = new QWidget(pSplit);
    auto* pHistoryLayout = new QVBoxLayout(pHistoryBox);
    pHistoryLayout->setContentsMargins(0, 0, 0, 0);
    pHistoryLayout->addWidget(new QLabel(Text("История исправлений:"_w), pHistoryBox));
    pHistoryLayout->addWidget(m_pHistory);
    pSplit->addWidget(pHistoryBox);
    pSplit->setStretchFactor(0, 3);
    pSplit->setStretchFactor(1, 1);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(pSplit, 1);
    pLayout->addWidget(m_pStatus);
    resize(1200, 600);

    connect(pFind, &QPushButton::clicked, this, &CRegisterWindow::Find);
    for (QLineEdit* pField : {m_pSerial, m_pFrom, m_pTo, m_pSurname}) {
        connect(pField, &QLineEdit::returnPressed, this, &CRegisterWindow::Find);
    }
    connect(m_pTable, &QTableWidget::cellDoubleClicked, this,
            [this](int nRow, int) { ShowRow(nRow); });
    connect(m_pTable, &QTableWidget::currentCellChanged, this,
            [this](int nRow, int, int, int) { ShowHistory(nRow); });
}

bool CRegisterWindow::Filter(RegisterFilter& filter) {
    auto text = [](QLineEdit* pField) { return pField->text().trimmed().toStdString(); };
    if (!text(m_pSerial).empty()) {
        filter.m_Serial = text(m_pSerial);
    }
    if (!text(m_pSurname).empty()) {
        filter.m_Surname = text(m_pSurname);
    }
    for (QLineEdit* pDate : {m_pFrom, m_pTo}) {
        int nDay = 0;
        if (text(pDate).empty()) {
            continue;
        }
        if (!ParseRegisterDay(text(pDate), nDay)) {
            m_pStatus->setText(Text("Дата не распознана: "_w) + pDate->text());
            pDate->setFocus();
            return false;
        }
        (pDate == m_pFrom ? filter.m_nFromDay : filter.m_nToDay) = nDay;
    }
    if (QString mode = m_pMode->currentData().toString(); !mode.isEmpty()) {
        filter.m_Mode = mode.toStdString();
    }
    if (QString result = m_pResult->currentData().toString(); !result.isEmpty()) {
        filter.m_Result = result.toStdString();
    }
    return true;
}

void CRegisterWindow::Find() {
    RegisterFilter filter;
    if (!Filter(filter)) {
        return;
    }
    std::string error;
    CProtocolRegister* pRegister = m_Access.Get(error);
    std::vector<RegisterProtocol> found;
    if (pRegister == nullptr || !pRegister->Find(filter, found, error)) {
        m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(error));
        return;
    }
    m_Found = std::move(found);
    m_pTable->setRowCount(int(m_Found.size()));
    for (int i = 0; i < int(m_Found.size()); ++i) {
        const RegisterProtocol& entry = m_Found[size_t(i)];
        QString path = entry.m_Archive == pRegister->Archive()
                           ? Utf8(pRegister->AbsolutePath(entry.m_Path))
                           : Utf8(entry.m_Archive + "/" + entry.m_Path);
        SetRow(
            m_pTable, i,
            {Moment(entry.m_SavedAt), Utf8(entry.m_Serial),
             entry.m_nModel ? QString::number(*entry.m_nModel) : QString(),
             entry.m_Mode == ReportModeWord(ReportMode::kOtk) ? Text("ОТК"_w)
                                                              : Text("Поверитель"_w),
             Utf8(entry.m_Surname),
             entry.m_Result == ProtocolResultWord(ProtocolResult::kPassed) ? Text("в допуске"_w)
                                                                           : Text("вне допуска"_w),
             path});
    }
    m_pTable->resizeColumnsToContents();
    m_pStatus->setText(Text("Найдено протоколов: "_w) + QString::number(m_Found.size()));
    if (!m_Found.empty()) {
        m_pTable->setCurrentCell(0, 0);
    } else {
        m_pHistory->setRowCount(0);
    }
}

void CRegisterWindow::ShowRow(int nRow) {
    if (nRow < 0 || nRow >= int(m_Found.size())) {
        return;
    }
    std::string error;
    CProtocolRegister* pRegister = m_Access.Get(error);
    const RegisterProtocol& entry = m_Found[size_t(nRow)];
    if (pRegister == nullptr || entry.m_Archive != pRegister->Archive()) {
        m_pStatus->setText(Text("Протокол хранится в архиве другого рабочего места: "_w) +
                           Utf8(entry.m_Archive));
        return;
    }
    m_View.Show(pRegister->AbsolutePath(entry.m_Path));
}

void CRegisterWindow::ShowHistory(int nRow) {
    m_pHistory->setRowCount(0);
    std::string error;
    CProtocolRegister* pRegister = m_Access.Get(error);
    if (nRow < 0 || nRow >= int(m_Found.size())) {
        return;
    }
    if (pRegister == nullptr) {
        m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(error));
        return;
    }
    // The history is kept per archive: another bench's protocol of the same
    // name has its own, which this bench's register calls cannot name.
    const RegisterProtocol& found = m_Found[size_t(nRow)];
    if (found.m_Archive != pRegister->Archive()) {
        m_pStatus->setText(Text("Протокол хранится в архиве другого рабочего места: "_w) +
                           Utf8(found.m_Archive));
        return;
    }
    std::vector<CorrectionEntry> entries;
    if (!pRegister->History(found.m_Path, entries, error)) {
        m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(error));
        return;
    }
    m_pHistory->setRowCount(int(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        const CorrectionEntry& entry = entries[size_t(i)];
        SetRow(m_pHistory, i,
               {Moment(entry.m_At), Utf8(entry.m_User + "@" + entry.m_Host),
                entry.m_Field == CorrectedFieldWord(CorrectedField::kSerialNumber)
                    ? Text("№ прибора"_w)
                    : Text("Фамилия"_w),
                Utf8(entry.m_OldValue), Utf8(entry.m_NewValue),
                Utf8(pRegister->AbsolutePath(entry.m_Kept))});
    }
    m_pHistory->resizeColumnsToContents();
}

bool CRegisterWindow::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject == m_pTable && pEvent->type() == QEvent::KeyPress) {
        int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            ShowRow(m_pTable->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

}  // namespace lumbra
