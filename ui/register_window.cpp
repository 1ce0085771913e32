#include "ui/register_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "documents/field_filters.h"
#include "documents/report_view.h"
#include "platform/text.h"
#include "register/register_access.h"
#include "register/register_rows.h"
#include "register/register_time.h"
#include "ui/qt_text.h"
#include "ui/register_model.h"

namespace lumbra {

namespace {

QString Text(const char* pCp1251) {
    return FromCp1251(pCp1251);
}
QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QTableView* MakeTable(QAbstractItemModel* pModel, QWidget* pParent) {
    auto* pTable = new QTableView(pParent);
    pTable->setModel(pModel);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->verticalHeader()->hide();
    pTable->horizontalHeader()->setStretchLastSection(true);
    return pTable;
}

}  // namespace

CRegisterWindow::CRegisterWindow(CRegisterAccess& access, IReportView& view, QWidget* pParent)
    : QDialog(pParent), m_Access(access), m_View(view) {
    setObjectName(QStringLiteral("registerWindow"));
    setWindowTitle(Text("Архив протоколов"_w));
    setModal(false);

    QPushButton* pFind = nullptr;
    QHBoxLayout* pTop = MakeFilters(pFind);
    MakeWorkerAndModels();
    QSplitter* pSplit = MakeTables();
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(pSplit, 1);
    pLayout->addWidget(m_pStatus);
    resize(1200, 600);
    ConnectCommands(pFind);
}

QHBoxLayout* CRegisterWindow::MakeFilters(QPushButton*& pFind) {
    m_pSerial = new QLineEdit(this);
    m_pSerial->setObjectName(QStringLiteral("serial"));
    // The serial-number fields' own rule (field_filters.h): a find by serial
    // takes what a protocol can hold.
    connect(m_pSerial, &QLineEdit::textChanged, this, [this](const QString& text) {
        QString filtered = FromCp1251(FilterPriborNo(ToCp1251(text)));
        if (filtered != text) {
            m_pSerial->setText(filtered);
        }
    });
    m_pFrom = new QLineEdit(this);
    m_pFrom->setObjectName(QStringLiteral("from"));
    m_pTo = new QLineEdit(this);
    m_pTo->setObjectName(QStringLiteral("to"));
    for (QLineEdit* pDate : {m_pFrom, m_pTo}) {
        pDate->setPlaceholderText(Text("дд.мм.гггг"_w));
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
    pFind = new QPushButton(Text("Найти"_w), this);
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

    return pTop;
}

void CRegisterWindow::MakeWorkerAndModels() {
    m_pWorker = std::make_unique<CRegisterWorker>([this](std::shared_ptr<RegisterAnswer> pAnswer) {
        QMetaObject::invokeMethod(
            this, [this, pAnswer] { Answered(pAnswer); }, Qt::QueuedConnection);
    });
    m_pFound = new CProtocolModel(
        [this](const std::string& relative) {
            m_pWorker->Index(m_Access.Setting(), m_Access.ArchiveRoot(), relative);
        },
        [this](const std::string& relative) {
            m_pWorker->Drop(m_Access.Setting(), m_Access.ArchiveRoot(), relative);
            if (!Finding()) {
                ShowCount();
            }
        },
        this);
    m_pCorrections = new CCorrectionModel(this);
}

QSplitter* CRegisterWindow::MakeTables() {
    m_pTable = MakeTable(m_pFound, this);
    m_pTable->setObjectName(QStringLiteral("protocols"));
    m_pTable->installEventFilter(this);
    m_pHistory = MakeTable(m_pCorrections, this);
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
    return pSplit;
}

void CRegisterWindow::ConnectCommands(QPushButton* pFind) {
    connect(pFind, &QPushButton::clicked, this, &CRegisterWindow::Find);
    for (QLineEdit* pField : {m_pSerial, m_pFrom, m_pTo, m_pSurname}) {
        connect(pField, &QLineEdit::returnPressed, this, &CRegisterWindow::Find);
    }
    connect(m_pTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { ShowRow(index.row()); });
    connect(m_pTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ShowHistory(current.row()); });
}

// The worker's answers are posted to this window and dropped with it.
CRegisterWindow::~CRegisterWindow() = default;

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
    m_nFind = m_pWorker->Find(m_Access.Setting(), m_Access.ArchiveRoot(), filter);
    m_pStatus->setText(Text("Идет поиск протоколов..."_w));
}

void CRegisterWindow::Answered(const std::shared_ptr<RegisterAnswer>& pAnswer) {
    if (pAnswer->m_Kind == RegisterAnswer::Kind::kHistory) {
        if (pAnswer->m_nRequest != m_nHistory) {
            return;  // another row was selected since
        }
        m_nHistory = 0;
        if (!pAnswer->m_bDone) {
            m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(pAnswer->m_Error));
            return;
        }
        m_pCorrections->Reset(std::move(pAnswer->m_History), pAnswer->m_Origin);
        m_pHistory->resizeColumnsToContents();
        return;
    }
    if (!Current(*pAnswer)) {
        return;
    }
    if (!pAnswer->m_bDone) {
        m_nFind = 0;
        m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(pAnswer->m_Error));
        return;
    }
    ShowFound(pAnswer, 0);
}

bool CRegisterWindow::Current(const RegisterAnswer& answer) const {
    // The find awaited, or the shown one answered again after its walk took
    // in files changed behind the register's back.
    return answer.m_nRequest == m_nFind || (m_nFind == 0 && answer.m_nRequest == m_nShown);
}

void CRegisterWindow::ShowFound(const std::shared_ptr<RegisterAnswer>& pAnswer, int nColumn) {
    // The first texts a table draws lay out glyphs the program has not drawn
    // yet, tens of milliseconds for a page: the texts of the first page are
    // laid out one column in each turn of the event loop before the rows are
    // shown, whose painting and fitted widths then take them from the cache.
    QTimer::singleShot(0, this, [this, pAnswer, nColumn] {
        if (!Current(*pAnswer)) {
            return;  // superseded meanwhile
        }
        if (nColumn < kProtocolColumns) {
            const QFontMetrics metrics = m_pTable->fontMetrics();
            const size_t nRows =
                std::min(pAnswer->m_Found.size(), size_t(CProtocolModel::kPageRows));
            for (size_t i = 0; i < nRows; ++i) {
                static_cast<void>(metrics.horizontalAdvance(
                    Utf8(ProtocolCellText(pAnswer->m_Found[i], nColumn, pAnswer->m_Origin))));
            }
            ShowFound(pAnswer, nColumn + 1);
            return;
        }
        m_nFind = 0;
        m_nShown = pAnswer->m_nRequest;
        m_pWorker->Dispose(m_pFound->Reset(std::move(pAnswer->m_Found), pAnswer->m_Origin));
        m_pTable->resizeColumnsToContents();
        ShowCount();
        if (m_pFound->Count() > 0) {
            m_pTable->setCurrentIndex(m_pFound->index(0, 0));
        } else {
            ShowHistory(-1);
        }
    });
}

void CRegisterWindow::ShowCount() {
    m_pStatus->setText(Text("Найдено протоколов: "_w) + QString::number(m_pFound->Count()));
}

void CRegisterWindow::ShowRow(int nRow) {
    const RegisterProtocol* pEntry = m_pFound->Row(nRow);
    if (pEntry == nullptr) {
        return;
    }
    if (pEntry->m_Archive != m_pFound->Origin().m_Archive) {
        m_pStatus->setText(Text("Протокол хранится в архиве другого рабочего места: "_w) +
                           Utf8(pEntry->m_Archive));
        return;
    }
    // A file gone since the row was shown leaves the table instead.
    std::string path = m_pFound->Origin().m_Root + "/" + pEntry->m_Path;
    if (m_pFound->CheckOpened(nRow)) {
        m_View.Show(path);
    }
}

void CRegisterWindow::ShowHistory(int nRow) {
    m_pCorrections->Reset({}, {});
    m_nHistory = 0;
    const RegisterProtocol* pEntry = m_pFound->Row(nRow);
    if (pEntry == nullptr) {
        return;
    }
    // The history is kept per archive: another bench's protocol of the same
    // name has its own, which this bench's register calls cannot name.
    if (pEntry->m_Archive != m_pFound->Origin().m_Archive) {
        m_pStatus->setText(Text("Протокол хранится в архиве другого рабочего места: "_w) +
                           Utf8(pEntry->m_Archive));
        return;
    }
    m_nHistory = m_pWorker->History(m_Access.Setting(), m_Access.ArchiveRoot(), pEntry->m_Path);
}

bool CRegisterWindow::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject == m_pTable && pEvent->type() == QEvent::KeyPress) {
        int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            ShowRow(m_pTable->currentIndex().row());
            return true;
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

}  // namespace lumbra
