/*
 * Builds the protocol archive window and runs its commands: find, correction history, export,
 * statistics, archive check, backup, batch print and PDF. Register work is handed to m_pWorker,
 * and the number of each awaited request is kept in a member such as m_nFind or m_nExport. Answers
 * are posted back to the window's event loop, where Answered sorts them by kind and Called matches
 * the remaining ones by number. A matched number is set back to 0 and an answer that fits no
 * awaited number is dropped, so a superseded request cannot overwrite newer results. Selected
 * protocols go to m_pBatch instead, which reports through its Done signal.
 */
#include "ui/register_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "backup/archive_backup.h"
#include "documents/field_filters.h"
#include "documents/report_file.h"
#include "documents/report_view.h"
#include "export/table_export.h"
#include "platform/message_sink.h"
#include "platform/text.h"
#include "register/archive_verify.h"
#include "register/register_access.h"
#include "register/register_rows.h"
#include "register/register_time.h"
#include "stats/stats_report.h"
#include "ui/protocol_batch.h"
#include "ui/qt_text.h"
#include "ui/register_model.h"
#include "ui/verify_dialog.h"

namespace lumbra {

namespace {

// Takes the CP1251 bytes that the _w literals in this code supply. Text that comes from the
// register or a file path is UTF-8 and must go through Utf8 or FromUtf8Path instead, or its
// Cyrillic letters come out wrong.
QString Text(const char* pCp1251) {
    return FromCp1251(pCp1251);
}
QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Whole rows are selected, and several at once, because the batch commands read selectedRows(),
// which reports a row only when all its columns are selected. Cells are not editable, which leaves
// a double click free to open the protocol. The parent owns the table; the model stays owned by
// whoever made it.
QTableView* MakeTable(QAbstractItemModel* pModel, QWidget* pParent) {
    auto* pTable = new QTableView(pParent);
    pTable->setModel(pModel);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->verticalHeader()->hide();
    pTable->horizontalHeader()->setStretchLastSection(true);
    return pTable;
}

}  // namespace

// The order of the steps matters. The models must exist before MakeTables hands them to the views,
// and ConnectCommands comes last because it uses the filter fields, the table and the selection
// model that the table gets with its model.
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
    pLayout->addLayout(MakeCommands());
    pLayout->addWidget(m_pStatus);
    resize(1200, 600);
    ConnectCommands(pFind);
}

// Creates the search fields and hands the find button back through pFind, so that ConnectCommands
// can wire it once the rest of the window exists. Filter later reads the fields made here.
QHBoxLayout* CRegisterWindow::MakeFilters(QPushButton*& pFind) {
    m_pSerial = new QLineEdit(this);
    m_pSerial->setObjectName(QStringLiteral("serial"));
    // The serial-number fields' own rule (field_filters.h): a find by serial
    // takes what a protocol can hold.
    connect(m_pSerial, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The text makes a round trip through CP1251 because the filter works on that encoding.
        // setText emits textChanged again, so this handler is entered a second time; the
        // comparison ends that recursion once the filter leaves the text unchanged.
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
    // The item's data, not its caption, is what Filter reads. Empty data stands for no condition,
    // while the other items carry the word that is put into the register filter, so captions can
    // be reworded without changing a search.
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

// Builds the command row and also creates m_pBatch, which Batching and the two batch commands
// dereference without a null check. The constructor therefore has to call this before a command
// can run.
QHBoxLayout* CRegisterWindow::MakeCommands() {
    auto* pCommands = new QHBoxLayout;
    // One helper makes each command button alike: named, wired to a member function and appended
    // to the row, so the order of the calls below is the order on screen.
    auto add = [&](const char* pName, const char* pCaption, void (CRegisterWindow::*command)()) {
        auto* pButton = new QPushButton(Text(pCaption), this);
        pButton->setObjectName(QString::fromLatin1(pName));
        // In a dialog an auto-default button takes over the Enter key when it gets the focus.
        // Turning that off keeps the find button as the default.
        pButton->setAutoDefault(false);
        connect(pButton, &QPushButton::clicked, this, command);
        pCommands->addWidget(pButton);
    };
    add("statistics", "Статистика"_w, &CRegisterWindow::Statistics);
    add("export", "Экспорт..."_w, &CRegisterWindow::Export);
    add("verify", "Проверить архив"_w, &CRegisterWindow::CheckArchive);
    add("backup", "Резервная копия..."_w, &CRegisterWindow::Backup);
    pCommands->addSpacing(24);
    pCommands->addWidget(new QLabel(Text("Выбранные протоколы:"_w), this));
    add("printSelected", "Печать..."_w, &CRegisterWindow::PrintSelected);
    add("pdfSelected", "Экспорт в PDF..."_w, &CRegisterWindow::PdfSelected);
    pCommands->addStretch(1);
    m_pBatch = new CProtocolBatch(this);
    connect(m_pBatch, &CProtocolBatch::Done, this, [this](const QString& text, bool bFailed) {
        // An empty text means the batch ended with nothing to tell. The count then replaces the
        // progress message that PrintSelected or PdfSelected left in the status line.
        if (text.isEmpty()) {
            ShowCount();
            return;
        }
        // The status line is a single line, so the CRLF breaks meant for the message box become
        // spaces. The replacement is done on a copy because text is still needed whole below.
        m_pStatus->setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        ShowMessage(ToCp1251(text), bFailed ? MsgIcon::kError : MsgIcon::kInformation,
                    bFailed ? "Ошибка"_w : "Информация"_w);
    });
    return pCommands;
}

// The worker's callback does not touch the window itself: it queues Answered on the window's event
// loop, and the captured shared pointer keeps the answer alive until then. The two functions given
// to m_pFound pass a relative path on to the worker, so the model needs no knowledge of settings
// or archive root.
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
            // While a find is awaited the status line says so, and a row leaving the old table
            // must not replace that message with a count of rows about to be superseded.
            if (!Finding()) {
                ShowCount();
            }
        },
        this);
    m_pCorrections = new CCorrectionModel(this);
}

// Puts the protocols above the correction history in a splitter the user can drag. Both models
// must have been made already, since MakeTable passes them straight to the views.
QSplitter* CRegisterWindow::MakeTables() {
    m_pTable = MakeTable(m_pFound, this);
    m_pTable->setObjectName(QStringLiteral("protocols"));
    // Lets eventFilter see the table's key presses before the table does, which is how Enter comes
    // to open a protocol.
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
    // Extra height is shared three to one: of 40 additional pixels about 30 go to the protocols
    // and 10 to the history.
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
    // setModel gives a view a new selection model, so this connection holds for the model set in
    // MakeTables; setting another model later would need it made again. With no current row, row()
    // is -1, which ShowHistory takes as a request to clear the history.
    connect(m_pTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ShowHistory(current.row()); });
}

// The worker's answers are posted to this window and dropped with it.
CRegisterWindow::~CRegisterWindow() = default;

// Turns the search fields into register conditions. A blank field leaves its member as the caller
// passed it, so callers start from a fresh RegisterFilter. On false the filter may be half filled
// and must not be used; the status line already tells the reason.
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
        // A blank date leaves that end of the period unset, so a search may give just a first day,
        // just a last day or neither.
        if (text(pDate).empty()) {
            continue;
        }
        // The first date that cannot be read stops the whole command and gets the focus. Searching
        // without it would quietly return a wider period than the user asked for.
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

// Starts a search and returns at once; the rows arrive later through Answered. A second search
// overwrites m_nFind, and the answer to the first then fails the test in Current. The table keeps
// its earlier rows until the new ones are ready.
void CRegisterWindow::Find() {
    RegisterFilter filter;
    if (!Filter(filter)) {
        return;
    }
    m_nFind = m_pWorker->Find(m_Access.Setting(), m_Access.ArchiveRoot(), filter);
    m_pStatus->setText(Text("Идет поиск протоколов..."_w));
}

// Runs in the window's thread for each answer the worker posts. Command answers go to Called,
// history answers are matched here, and the rest are treated as find results. Each branch checks
// the request number before it changes what is shown.
void CRegisterWindow::Answered(const std::shared_ptr<RegisterAnswer>& pAnswer) {
    if (pAnswer->m_Kind == RegisterAnswer::Kind::kCall) {
        Called(pAnswer);
        return;
    }
    if (pAnswer->m_Kind == RegisterAnswer::Kind::kHistory) {
        if (pAnswer->m_nRequest != m_nHistory) {
            return;  // another row was selected since
        }
        m_nHistory = 0;
        if (!pAnswer->m_bDone) {
            m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(pAnswer->m_Error));
            return;
        }
        // The corrections are moved out of the answer, so its m_History must not be read after
        // this call.
        m_pCorrections->Reset(std::move(pAnswer->m_History), pAnswer->m_Origin);
        m_pHistory->resizeColumnsToContents();
        return;
    }
    if (!Current(*pAnswer)) {
        return;
    }
    if (!pAnswer->m_bDone) {
        // A failed find ends the wait but leaves m_nShown and the rows alone, so the last good
        // result stays usable under the error message.
        m_nFind = 0;
        m_pStatus->setText(Text("Реестр протоколов недоступен: "_w) + Utf8(pAnswer->m_Error));
        return;
    }
    // Preparation starts at column 0; the rows appear after the last column has been measured.
    // m_nFind stays set meanwhile, so the find still counts as awaited.
    ShowFound(pAnswer, 0);
}

// Say find 7 is awaited while the rows of find 5 are shown: 7 passes and a late repeat of 5 is
// refused. Once 7 is shown, m_nFind is 0 and m_nShown is 7, so a repeated answer 7 passes and
// refreshes the table.
bool CRegisterWindow::Current(const RegisterAnswer& answer) const {
    // The find awaited, or the shown one answered again after its walk took
    // in files changed behind the register's back.
    return answer.m_nRequest == m_nFind || (m_nFind == 0 && answer.m_nRequest == m_nShown);
}

// Each call queues one turn and returns, so the chain does not nest on the stack. Turns for
// columns 0 to kProtocolColumns - 1 only measure text; the turn where nColumn equals
// kProtocolColumns fills the table. The captured pointer keeps the answer alive between turns.
void CRegisterWindow::ShowFound(const std::shared_ptr<RegisterAnswer>& pAnswer, int nColumn) {
    // The first texts a table draws lay out glyphs the program has not drawn
    // yet, tens of milliseconds for a page: the texts of the first page are
    // laid out one column in each turn of the event loop before the rows are
    // shown, whose painting and fitted widths then take them from the cache.
    QTimer::singleShot(0, this, [this, pAnswer, nColumn] {
        // Checked anew in each turn, because the user can start another find between two of them.
        if (!Current(*pAnswer)) {
            return;  // superseded meanwhile
        }
        if (nColumn < kProtocolColumns) {
            const QFontMetrics metrics = m_pTable->fontMetrics();
            // No more than one page is measured. With fewer rows than kPageRows the smaller number
            // holds, and an empty result passes through the turns without measuring anything.
            const size_t nRows =
                std::min(pAnswer->m_Found.size(), size_t(CProtocolModel::kPageRows));
            for (size_t i = 0; i < nRows; ++i) {
                static_cast<void>(metrics.horizontalAdvance(
                    Utf8(ProtocolCellText(pAnswer->m_Found[i], nColumn, pAnswer->m_Origin))));
            }
            ShowFound(pAnswer, nColumn + 1);
            return;
        }
        // Both numbers change together, and not before this turn. Clearing m_nFind earlier without
        // setting m_nShown would make Current refuse the very answer that is being prepared.
        m_nFind = 0;
        m_nShown = pAnswer->m_nRequest;
        // The found rows are moved into the model, so this must be the last use of
        // pAnswer->m_Found. What Reset returns is passed to the worker's Dispose rather than being
        // destroyed here in the window's thread.
        m_pWorker->Dispose(m_pFound->Reset(std::move(pAnswer->m_Found), pAnswer->m_Origin));
        m_pTable->resizeColumnsToContents();
        ShowCount();
        if (m_pFound->Count() > 0) {
            // Making the first row current fires currentRowChanged, which loads its history. An
            // empty result has no row to make current, so the branch below clears the history
            // itself.
            m_pTable->setCurrentIndex(m_pFound->index(0, 0));
        } else {
            ShowHistory(-1);
        }
    });
}

void CRegisterWindow::ShowCount() {
    m_pStatus->setText(Text("Найдено протоколов: "_w) + QString::number(m_pFound->Count()));
}

// Opens a protocol in the view, for a double click or Enter. A row number with no entry, such as
// -1 when nothing is current, does nothing.
void CRegisterWindow::ShowRow(int nRow) {
    const RegisterProtocol* pEntry = m_pFound->Row(nRow);
    if (pEntry == nullptr) {
        return;
    }
    // The path is built from this archive's root, so an entry recorded for another archive would
    // point to a wrong or missing file. The user is told which archive holds it instead.
    if (pEntry->m_Archive != m_pFound->Origin().m_Archive) {
        m_pStatus->setText(Text("Протокол хранится в архиве другого рабочего места: "_w) +
                           Utf8(pEntry->m_Archive));
        return;
    }
    // A file gone since the row was shown leaves the table instead.
    std::string path = m_pFound->Origin().m_Root + "/" + pEntry->m_Path;
    // The path was copied out beforehand because this check may take the row out of the table,
    // after which pEntry must not be used.
    if (m_pFound->CheckOpened(nRow)) {
        m_View.Show(path);
    }
}

// Empties the history first and then asks the worker for the new one, so corrections of the
// previous row do not stand beside the new selection while the answer is on its way.
void CRegisterWindow::ShowHistory(int nRow) {
    m_pCorrections->Reset({}, {});
    // Forgets a request still under way. Without this, a late answer for the previous row would
    // fill the table even when the new row has no history to ask for.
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

// Writes the protocols that match the fields as they stand now, which need not be the rows shown
// if the fields were edited since the last find. A new export is refused while one is running.
// Called reports the outcome.
void CRegisterWindow::Export() {
    RegisterFilter filter;
    if (Exporting() || !Filter(filter)) {
        return;
    }
    const QString xlsx = Text("Книга Excel (*.xlsx)"_w);
    const QString csv = Text("Текст CSV, разделитель \";\" (*.csv)"_w);
    QFileDialog dialog(this, Text("Экспорт протоколов"_w));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({xlsx, csv});
    dialog.setDirectory(QDir::home());
    dialog.selectFile(Text("Протоколы"_w));
    dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 520)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    std::string target = ToUtf8Path(dialog.selectedFiles().first());
    // The chosen name filter supplies the second argument: CSV if that filter is picked, otherwise
    // XLSX.
    const TableFormat format = TableFormatOfName(
        target, dialog.selectedNameFilter() == csv ? TableFormat::kCsv : TableFormat::kXlsx);
    // The function given to the worker runs after Export has returned, so it captures the filter,
    // path and format by value. The path and the count travel back in the answer for Called to
    // show.
    m_nExport =
        m_pWorker->Run(m_Access.Setting(), m_Access.ArchiveRoot(),
                       [filter, target, format](CProtocolRegister& reg, RegisterAnswer& answer) {
                           answer.m_Text = target;
                           return ExportTableFile(reg, filter, target, format, answer.m_nCount,
                                                  answer.m_Error) != 0;
                       });
    m_pStatus->setText(Text("Идет экспорт протоколов..."_w));
}

// Prepares a statistics report for the protocols matching the current fields. The report is
// written as a file in a temporary folder, and Called opens it in the view when the worker is
// done.
void CRegisterWindow::Statistics() {
    RegisterFilter filter;
    if (Reporting() || !Filter(filter)) {
        return;
    }
    // The folder is made on first use and kept in a member, because QTemporaryDir deletes its
    // directory when destroyed and the view still has to load the file after this function
    // returns.
    if (m_pScratch == nullptr) {
        m_pScratch = std::make_unique<QTemporaryDir>();
    }
    if (!m_pScratch->isValid()) {
        m_pStatus->setText(Text("Нет временной папки для отчета: "_w) + m_pScratch->errorString());
        return;
    }
    // Made and written on the worker; the view then loads the file as it
    // loads a protocol, so that it prints and previews as one.
    m_nReport = m_pWorker->Run(
        m_Access.Setting(), m_Access.ArchiveRoot(),
        [filter, file = ReportFile()](CProtocolRegister& reg, RegisterAnswer& answer) {
            // The target path was worked out in the capture list, in the window's thread, so this
            // function does not reach into m_pScratch from the worker.
            std::string html;
            if (!MakeStatisticsReport(reg, filter, html, answer.m_Error)) {
                return false;
            }
            int nError = 0;
            // The error number comes back through nError and is turned into words at once, so that
            // TellFailed has a readable reason to show.
            if (!ReplaceFileContents(file, html, nError)) {
                answer.m_Error = "cannot write " + file + ": " + std::strerror(nError);
                return false;
            }
            answer.m_Text = file;
            return true;
        });
    m_pStatus->setText(Text("Идет подготовка отчета по протоколам..."_w));
}

// The name is fixed, so each new report replaces the one before it in the same folder. Without a
// folder the result is an empty string; Statistics makes sure there is one before it asks.
std::string CRegisterWindow::ReportFile() const {
    return m_pScratch != nullptr
               ? ToUtf8Path(m_pScratch->filePath(QStringLiteral("statistics.htm")))
               : std::string();
}

// Finds which command an answer belongs to by comparing its number with those awaited. Check,
// acceptance and backup have handlers of their own; export and report share the code below because
// they differ mainly in their texts. Each number is cleared before success is tested, so a failure
// also ends the wait.
void CRegisterWindow::Called(const std::shared_ptr<RegisterAnswer>& pAnswer) {
    if (pAnswer->m_nRequest == m_nVerify) {
        Checked(pAnswer);
        return;
    }
    if (pAnswer->m_nRequest == m_nAccept) {
        Accepted(pAnswer);
        return;
    }
    if (pAnswer->m_nRequest == m_nBackup) {
        BackedUp(pAnswer);
        return;
    }
    const bool bExport = pAnswer->m_nRequest == m_nExport;
    if (!bExport && pAnswer->m_nRequest != m_nReport) {
        return;
    }
    (bExport ? m_nExport : m_nReport) = 0;
    if (!pAnswer->m_bDone) {
        TellFailed(bExport ? "Не удалось записать таблицу:\r\n"_w
                           : "Не удалось составить отчет по протоколам:\r\n"_w,
                   pAnswer->m_Error);
        return;
    }
    if (!bExport) {
        m_pStatus->setText(Text("Отчет по протоколам показан в окне протокола"_w));
        m_View.Show(pAnswer->m_Text);
        return;
    }
    // A count of 0 is a success without a file, so it gets its own message instead of naming a
    // file the user would look for in vain.
    if (pAnswer->m_nCount == 0) {
        m_pStatus->setText(Text("Нет протоколов для экспорта"_w));
        ShowMessage("Ни один протокол не подходит под условия поиска: файл не записан."_w,
                    MsgIcon::kInformation, "Информация"_w);
        return;
    }
    // One text serves both places. With 12 protocols the message box shows the count and the file
    // on two lines, and the status line shows the same words with a space for the CRLF.
    const QString text = Text("Записано протоколов: "_w) + QString::number(pAnswer->m_nCount) +
                         Text("\r\nв файл "_w) + FromUtf8Path(pAnswer->m_Text);
    m_pStatus->setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    ShowMessage(ToCp1251(text), MsgIcon::kInformation, "Информация"_w);
}

// Shows a failure in the status line and in a message box. pWhat is CP1251 and is expected to end
// in a CRLF that separates it from the reason, while error is UTF-8; each use converts one of them
// so that the two encodings are not mixed in one string.
void CRegisterWindow::TellFailed(const char* pWhat, const std::string& error) {
    m_pStatus->setText(Text(pWhat).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) +
                       Utf8(error));
    ShowMessage(pWhat + Utf8ToCp1251(error), MsgIcon::kError, "Ошибка"_w);
}

// Starts a check of the whole archive unless one is running. It is reached from its button, from
// the report dialog and from Accepted, so the test for a running check belongs here and not with
// the callers.
void CRegisterWindow::CheckArchive() {
    if (Checking()) {
        return;
    }
    // Filled in on the worker and read here only once it has answered.
    auto pReport = std::make_shared<VerifyReport>();
    // The member and the worker's function share one report: the worker fills it, and Checked
    // takes it from the member when the answer arrives.
    m_pVerifying = pReport;
    m_nVerify = m_pWorker->Run(m_Access.Setting(), m_Access.ArchiveRoot(),
                               [pReport](CProtocolRegister& reg, RegisterAnswer& answer) {
                                   *pReport = VerifyReport();
                                   return VerifyArchive(reg, *pReport, answer.m_Error) != 0;
                               });
    // The dialog from an earlier check may still be open. It is told that a check is running, and
    // Checked tells it the opposite on success and failure alike.
    if (m_pVerifyDialog != nullptr) {
        m_pVerifyDialog->SetChecking(true);
    }
    m_pStatus->setText(Text("Идет проверка архива..."_w));
}

// Ends the wait, then shows the verdict and the report. The cleanup stands before the test for
// failure so that a failed check does not leave the dialog marked as checking.
void CRegisterWindow::Checked(const std::shared_ptr<RegisterAnswer>& pAnswer) {
    m_nVerify = 0;
    // Moving the pointer leaves m_pVerifying empty for the next check, while the local one keeps
    // the report alive until the dialog has been filled.
    std::shared_ptr<VerifyReport> pReport = std::move(m_pVerifying);
    if (m_pVerifyDialog != nullptr) {
        m_pVerifyDialog->SetChecking(false);
    }
    if (!pAnswer->m_bDone) {
        TellFailed("Не удалось проверить архив:\r\n"_w, pAnswer->m_Error);
        return;
    }
    m_pStatus->setText(Text("Проверка архива: "_w) + Utf8(VerifyVerdict(*pReport)));
    // The dialog is created at the first check that succeeds and reused afterwards. Its signals
    // are connected in this branch alone; connecting them at each check would run a command
    // several times for one click.
    if (m_pVerifyDialog == nullptr) {
        m_pVerifyDialog = new CVerifyDialog(this);
        connect(m_pVerifyDialog, &CVerifyDialog::OpenAsked, this,
                [this](const QString& path) { m_View.Show(ToUtf8Path(path)); });
        connect(m_pVerifyDialog, &CVerifyDialog::AcceptAsked, this,
                &CRegisterWindow::AcceptChanged);
        connect(m_pVerifyDialog, &CVerifyDialog::CheckAsked, this, &CRegisterWindow::CheckArchive);
    }
    // Two different functions: Show takes the report, while show is the QWidget call that makes
    // the window visible. raise then brings forward a dialog that was already open behind this
    // one.
    m_pVerifyDialog->Show(*pReport);
    m_pVerifyDialog->show();
    m_pVerifyDialog->raise();
}

// Records a protocol changed outside the program as intentionally changed, after the user
// confirms. Requests are ignored during a check. Register work happens on the worker and Accepted
// handles the result.
void CRegisterWindow::AcceptChanged(const QString& path) {
    if (Checking()) {
        return;
    }
    QMessageBox ask(QMessageBox::Question, Text("Принять изменения"_w),
                    Text("Протокол изменен вне программы:\n"_w) + path +
                        Text("\n\nПринять его нынешнее содержимое как измененное намеренно? В "
                             "истории исправлений будет записано, кто и когда принял изменения, "
                             "с хешами до и после."_w),
                    QMessageBox::NoButton,
                    m_pVerifyDialog != nullptr ? static_cast<QWidget*>(m_pVerifyDialog)
                                               : static_cast<QWidget*>(this));
    QPushButton* pYes = ask.addButton(Text("Принять"_w), QMessageBox::AcceptRole);
    pYes->setObjectName(QStringLiteral("acceptYes"));
    QPushButton* pNo = ask.addButton(Text("Отмена"_w), QMessageBox::RejectRole);
    // Cancel is the default, so a stray Enter does not accept a change that the register will then
    // record.
    ask.setDefaultButton(pNo);
    ask.exec();
    // Compared with the one agreeing button, so that closing the question by Escape counts as a
    // refusal too.
    if (ask.clickedButton() != pYes) {
        return;
    }
    m_nAccept =
        m_pWorker->Run(m_Access.Setting(), m_Access.ArchiveRoot(),
                       [file = ToUtf8Path(path)](CProtocolRegister& reg, RegisterAnswer& answer) {
                           CorrectionEntry accepted;
                           bool bNothing = false;
                           answer.m_Text = file;
                           if (!AcceptProtocol(reg, file, accepted, bNothing, answer.m_Error)) {
                               return false;
                           }
                           // The count carries a yes or no here: 1 when a change was accepted, 0
                           // when there was nothing to accept. Accepted picks its wording by it.
                           answer.m_nCount = bNothing ? 0 : 1;
                           return true;
                       });
    m_pStatus->setText(Text("Идет прием изменений протокола..."_w));
}

// Tells the outcome, then reloads the current row's history and starts a new check, since both may
// still show the state before the acceptance. CheckArchive comes last so that its progress text is
// not overwritten by the message about the acceptance.
void CRegisterWindow::Accepted(const std::shared_ptr<RegisterAnswer>& pAnswer) {
    m_nAccept = 0;
    if (!pAnswer->m_bDone) {
        TellFailed("Не удалось принять изменения протокола:\r\n"_w, pAnswer->m_Error);
        return;
    }
    const QString text = (pAnswer->m_nCount != 0 ? Text("Изменения протокола приняты:\r\n"_w)
                                                 : Text("Протокол не изменялся:\r\n"_w)) +
                         FromUtf8Path(pAnswer->m_Text);
    m_pStatus->setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    ShowMessage(ToCp1251(text), MsgIcon::kInformation, "Информация"_w);
    // The history below the table and the report follow.
    ShowHistory(m_pTable->currentIndex().row());
    CheckArchive();
}

// Asks for a folder and copies the archive there on the worker. The whole closing message is
// composed there too, because the counts and notes live in a local result that ends with the
// worker's function.
void CRegisterWindow::Backup() {
    if (BackingUp()) {
        return;
    }
    QFileDialog dialog(this, Text("Резервная копия архива: пустая папка"_w));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(QDir::home());
    dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 520)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const std::string dest = ToUtf8Path(dialog.selectedFiles().first());
    // The counts go in the answer; whether the register is a server's, in
    // its text.
    m_nBackup = m_pWorker->Run(
        m_Access.Setting(), m_Access.ArchiveRoot(),
        [dest, setting = m_Access.Setting()](CProtocolRegister& reg, RegisterAnswer& answer) {
            BackupResult result;
            if (!BackupArchive(reg, RegisterLocationOf(setting), dest, result, answer.m_Error)) {
                return false;
            }
            answer.m_nCount = result.m_nFiles;
            // The answer's text is UTF-8, so each CP1251 literal is converted before it is joined
            // to the path. BackedUp relies on the first two lines being the heading and the
            // folder; a line put between or before them would change the status text.
            answer.m_Text = Cp1251ToUtf8("Резервная копия записана в папку\r\n"_w) + dest +
                            Cp1251ToUtf8("\r\nФайлов: "_w) + std::to_string(result.m_nFiles) +
                            Cp1251ToUtf8(", протоколов: "_w) + std::to_string(result.m_nProtocols) +
                            Cp1251ToUtf8(", исправлений: "_w) +
                            std::to_string(result.m_nCorrections) +
                            Cp1251ToUtf8(".\r\nКопия проверена по своей описи MANIFEST."_w);
            // With a PostgreSQL register the copy holds this bench's rows and not the server's
            // database, and the user has to be told so before relying on it.
            if (reg.Connection().Engine() == SqlEngine::kPostgres) {
                answer.m_Text += Cp1251ToUtf8(
                    "\r\nВ копии строки реестра этого рабочего места; сам сервер PostgreSQL "
                    "копируется его собственными средствами."_w);
            }
            if (!result.m_Notes.empty()) {
                answer.m_Text += Cp1251ToUtf8("\r\nСкопировано не так, как в реестре:"_w);
                for (const std::string& note : result.m_Notes) {
                    answer.m_Text += "\r\n" + note;
                }
            }
            return true;
        });
    m_pStatus->setText(Text("Идет резервное копирование архива..."_w));
}

void CRegisterWindow::BackedUp(const std::shared_ptr<RegisterAnswer>& pAnswer) {
    m_nBackup = 0;
    if (!pAnswer->m_bDone) {
        TellFailed("Не удалось сделать резервную копию архива:\r\n"_w, pAnswer->m_Error);
        return;
    }
    const QString text = Utf8(pAnswer->m_Text);
    // Keeps the first two CRLF-separated parts, the heading and the folder, and joins them with a
    // space. The file counts and notes that follow appear in the message box alone.
    m_pStatus->setText(text.section(QStringLiteral("\r\n"), 0, 1)
                           .replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    ShowMessage(Utf8ToCp1251(pAnswer->m_Text), MsgIcon::kInformation, "Информация"_w);
}

bool CRegisterWindow::Batching() const {
    return m_pBatch->Busy();
}

// Gives the full paths of the selected protocols in table order, whatever order they were selected
// in. Rows of other archives and files that fail CheckOpened are left out, so the result can be
// shorter than the selection or empty.
std::vector<std::string> CRegisterWindow::SelectedFiles() {
    std::vector<int> rows;
    for (const QModelIndex& index : m_pTable->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // From the bottom up, so that a row leaving the table moves none still
    // to be checked.
    std::sort(rows.rbegin(), rows.rend());
    // With rows 2, 5 and 9 selected, the order of checking is 9, 5, 2. If row 5 leaves the table,
    // row 2 stays where it is; going upwards, row 9 would have become row 8 before its turn.
    std::vector<std::string> files;
    for (int nRow : rows) {
        const RegisterProtocol* pEntry = m_pFound->Row(nRow);
        if (pEntry == nullptr || pEntry->m_Archive != m_pFound->Origin().m_Archive) {
            continue;  // another bench's file is not at hand
        }
        std::string path = m_pFound->Origin().m_Root + "/" + pEntry->m_Path;
        if (m_pFound->CheckOpened(nRow)) {
            // The path was built before the check for the same reason as in ShowRow: the entry may
            // be gone once CheckOpened has run.
            files.push_back(std::move(path));
        }
    }
    // Undoes the bottom-up order, so that pages are printed or written in the order the table
    // shows.
    std::reverse(files.begin(), files.end());
    return files;
}

// Common entry for both batch commands: true means that no batch is running and files holds at
// least one path. The busy test comes first because SelectedFiles can change the table, which a
// refused command should not do.
bool CRegisterWindow::BatchFiles(std::vector<std::string>& files) {
    if (Batching()) {
        return false;
    }
    files = SelectedFiles();
    if (files.empty()) {
        m_pStatus->setText(Text("Не выбран ни один протокол этого рабочего места"_w));
        return false;
    }
    return true;
}

void CRegisterWindow::PrintSelected() {
    std::vector<std::string> files;
    if (BatchFiles(files)) {
        // Set before the batch starts, so that a Done message arriving during the call is not
        // overwritten by the progress text.
        m_pStatus->setText(Text("Идет подготовка протоколов к печати..."_w));
        m_pBatch->Print(std::move(files));
    }
}

// Collects the files first, since the question names their number, then asks for one joint PDF or
// one per protocol, and then for a file or a folder to match. Leaving either dialog ends the
// command with nothing started.
void CRegisterWindow::PdfSelected() {
    std::vector<std::string> files;
    if (!BatchFiles(files)) {
        return;
    }
    QMessageBox ask(QMessageBox::Question, Text("Экспорт в PDF"_w),
                    Text("Выбрано протоколов: "_w) + QString::number(files.size()) +
                        Text(".\nЗаписать их в один файл PDF (каждый с новой страницы) или "
                             "каждый в свой файл в выбранной папке?"_w),
                    QMessageBox::NoButton, this);
    QPushButton* pOne = ask.addButton(Text("Один файл..."_w), QMessageBox::AcceptRole);
    pOne->setObjectName(QStringLiteral("pdfOne"));
    QPushButton* pEach = ask.addButton(Text("По файлу на протокол..."_w), QMessageBox::AcceptRole);
    pEach->setObjectName(QStringLiteral("pdfEach"));
    ask.addButton(Text("Отмена"_w), QMessageBox::RejectRole);
    ask.setDefaultButton(pOne);
    ask.exec();
    // Both PDF buttons have the same role, so the answer is told apart by the button itself.
    // Cancel and Escape match neither and end here.
    if (ask.clickedButton() != pOne && ask.clickedButton() != pEach) {
        return;
    }
    QFileDialog dialog(this, Text("Экспорт в PDF"_w));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 520)));
    // A joint PDF needs a file name to save under; the default suffix turns a typed name such as
    // report into report.pdf. The other choice needs an existing folder, so the dialog switches to
    // picking directories.
    if (ask.clickedButton() == pOne) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(Text("Документы PDF (*.pdf)"_w));
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.selectFile(Text("Протоколы.pdf"_w));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    // Holds a file path or a folder path depending on the button chosen above, so the test below
    // must match the one that set up the dialog.
    const std::string chosen = ToUtf8Path(dialog.selectedFiles().first());
    m_pStatus->setText(Text("Идет запись PDF..."_w));
    if (ask.clickedButton() == pOne) {
        m_pBatch->PdfOne(std::move(files), chosen);
    } else {
        m_pBatch->PdfEach(std::move(files), chosen);
    }
}

// Makes Enter in the protocol table open the current row, as a double click does. Both key codes
// are tested because the numeric keypad sends Key_Enter and the main key sends Key_Return.
bool CRegisterWindow::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject == m_pTable && pEvent->type() == QEvent::KeyPress) {
        int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            ShowRow(m_pTable->currentIndex().row());
            // Reporting the key as handled keeps it from travelling on to the dialog, where Enter
            // would press the default button and start a new search.
            return true;
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

}  // namespace lumbra
