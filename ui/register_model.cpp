/*
 * Feeds the register's entries to Qt table views. The base class handles roles, headings and
 * flags, and asks the derived model's CellText for the text of a cell. The protocol model holds
 * all matches but reports m_nGiven of them, a number that fetchMore raises, and checks a row's
 * file when its data is first asked for. m_Rows and m_Checked run in parallel, so whatever adds or
 * removes rows must change both. Changes to the row count stand between Qt's begin and end calls,
 * on which the views depend.
 */
#include "ui/register_model.h"

#include <algorithm>

#include "platform/text.h"
#include "ui/qt_text.h"

namespace lumbra {

namespace {

QString Heading(const char* pCp1251) {
    return FromCp1251(pCp1251);
}

}  // namespace

CRegisterTableModel::CRegisterTableModel(QStringList headings, QObject* pParent)
    : QAbstractTableModel(pParent), m_Headings(std::move(headings)) {}

// A valid parent is a cell, and cells of a flat table have no children.
int CRegisterTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_Headings.size());
}

// Tool tips are given for the last column alone: with 7 headings, only column 6 passes. rowCount()
// is virtual, so rows not yet given to the view are refused and CellText gets only cells the model
// reports.
QVariant CRegisterTableModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount() ||
        (nRole != Qt::DisplayRole && nRole != Qt::EditRole &&
         (nRole != Qt::ToolTipRole || index.column() + 1 != columnCount()))) {
        return QVariant();
    }
    return QString::fromStdString(CellText(index.row(), index.column()));
}

QVariant CRegisterTableModel::headerData(int nSection, Qt::Orientation orientation,
                                         int nRole) const {
    if (orientation == Qt::Horizontal && nRole == Qt::DisplayRole && nSection >= 0 &&
        nSection < int(m_Headings.size())) {
        return m_Headings[nSection];
    }
    return QAbstractTableModel::headerData(nSection, orientation, nRole);
}

Qt::ItemFlags CRegisterTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

CProtocolModel::CProtocolModel(std::function<void(const std::string&)> onChanged,
                               std::function<void(const std::string&)> onGone, QObject* pParent)
    : CRegisterTableModel(
          {Heading("Сохранен"_w), Heading("№ прибора"_w), Heading("Модель"_w), Heading("Режим"_w),
           Heading("Фамилия"_w), Heading("Результат"_w), Heading("Файл"_w)},
          pParent),
      m_OnChanged(std::move(onChanged)),
      m_OnGone(std::move(onGone)) {}

// The swap leaves the former entries in rows, which are handed back to the caller. All marks start
// at 0, so each file is checked anew for the new answer.
std::vector<RegisterProtocol> CProtocolModel::Reset(std::vector<RegisterProtocol> rows,
                                                    RegisterOrigin origin) {
    beginResetModel();
    m_Rows.swap(rows);
    m_Checked.assign(m_Rows.size(), 0);
    m_Origin = std::move(origin);
    m_nGiven = std::min(int(m_Rows.size()), kPageRows);
    endResetModel();
    return rows;
}

// The pointer leads into m_Rows and holds only until the next Reset or removal of a row.
const RegisterProtocol* CProtocolModel::Row(int nRow) const {
    return nRow >= 0 && nRow < m_nGiven ? &m_Rows[size_t(nRow)] : nullptr;
}

// Checks again even if the row was checked when shown. A row whose file is gone is removed at
// once, not queued as in data(), so this must not be called while the view is painting.
bool CProtocolModel::CheckOpened(int nRow) {
    if (Row(nRow) == nullptr) {
        return false;
    }
    m_Checked[size_t(nRow)] = 0;
    if (!Check(nRow)) {
        Remove(nRow);
        return false;
    }
    return true;
}

int CProtocolModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nGiven;
}

QVariant CProtocolModel::data(const QModelIndex& index, int nRole) const {
    if (index.isValid() && index.row() < m_nGiven && !m_Checked[size_t(index.row())]) {
        // The view asks from within its painting: a row whose file is gone
        // leaves the table once the painting is over.
        auto* pSelf = const_cast<CProtocolModel*>(this);
        // Check marks the row before it looks at the file, so further requests for the same row
        // queue no second removal. This request is still answered from the entry held.
        if (!pSelf->Check(index.row())) {
            std::string path = m_Rows[size_t(index.row())].m_Path;
            QMetaObject::invokeMethod(
                pSelf,
                [pSelf, path] {
                    // Rows may have moved or been replaced before the queued call runs, so the row
                    // is looked up by path, not by number. If it is no longer there, nothing
                    // happens.
                    for (int i = 0; i < pSelf->m_nGiven; ++i) {
                        if (pSelf->m_Rows[size_t(i)].m_Path == path) {
                            pSelf->Remove(i);
                            return;
                        }
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return CRegisterTableModel::data(index, nRole);
}

bool CProtocolModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_nGiven < int(m_Rows.size());
}

void CProtocolModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    // With 120 matches the view has 50 after Reset, then 100, then 120. The last row passed to
    // beginInsertRows is inclusive: 50 to 99 for the second page.
    int nMore = std::min(int(m_Rows.size()) - m_nGiven, kPageRows);
    beginInsertRows(QModelIndex(), m_nGiven, m_nGiven + nMore - 1);
    m_nGiven += nMore;
    endInsertRows();
}

std::string CProtocolModel::CellText(int nRow, int nColumn) const {
    return ProtocolCellText(m_Rows[size_t(nRow)], nColumn, m_Origin);
}

// Reports a change to m_OnChanged itself, but leaves a file that is gone to the caller, which
// knows whether the row can be removed now or only later.
bool CProtocolModel::Check(int nRow) {
    RegisterProtocol& entry = m_Rows[size_t(nRow)];
    m_Checked[size_t(nRow)] = 1;
    switch (CheckProtocolFile(entry, m_Origin)) {
        case ProtocolFileState::kAsHeld:
            return true;
        case ProtocolFileState::kChanged:
            m_OnChanged(entry.m_Path);
            return true;
        case ProtocolFileState::kGone:
            return false;
    }
    return true;
}

// The path is copied first because erase destroys the entry. m_OnGone is called after
// endRemoveRows, when the model is consistent again. nRow must be below m_nGiven, as that count
// drops by one.
void CProtocolModel::Remove(int nRow) {
    std::string path = m_Rows[size_t(nRow)].m_Path;
    beginRemoveRows(QModelIndex(), nRow, nRow);
    m_Rows.erase(m_Rows.begin() + nRow);
    m_Checked.erase(m_Checked.begin() + nRow);
    --m_nGiven;
    endRemoveRows();
    m_OnGone(path);
}

CCorrectionModel::CCorrectionModel(QObject* pParent)
    : CRegisterTableModel({Heading("Исправлен"_w), Heading("Пользователь"_w), Heading("Поле"_w),
                           Heading("Было"_w), Heading("Стало"_w), Heading("Прежняя версия"_w)},
                          pParent) {}

// Corrections are not paged: rowCount gives the view all of them at once.
void CCorrectionModel::Reset(std::vector<CorrectionEntry> rows, RegisterOrigin origin) {
    beginResetModel();
    m_Rows = std::move(rows);
    m_Origin = std::move(origin);
    endResetModel();
}

int CCorrectionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_Rows.size());
}

std::string CCorrectionModel::CellText(int nRow, int nColumn) const {
    return CorrectionCellText(m_Rows[size_t(nRow)], nColumn, m_Origin);
}

}  // namespace lumbra
