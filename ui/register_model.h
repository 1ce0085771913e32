#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "register/protocol_register.h"
#include "register/register_rows.h"

// The tables of the register window over the register's answers: the rows
// stay the register's plain entries, and a cell's text is made
// (register_rows.h) only when the view asks for it. The last column is a
// path, often wider than the table: its tool tip shows it whole.

namespace lumbra {

class CRegisterTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    CRegisterTableModel(QStringList headings, QObject* pParent);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  protected:
    // The UTF-8 text of a cell of a row the model has.
    virtual std::string CellText(int nRow, int nColumn) const = 0;

  private:
    QStringList m_Headings;
};

// The matches of a find, newest first, given to the view a page at a time.
// The file of a row is checked (CheckProtocolFile) the first time the view
// shows the row and again when it is opened: a changed file shows what it
// says now and is indexed anew; the row of a file gone leaves the table and
// its entry the register.
class CProtocolModel : public CRegisterTableModel {
    Q_OBJECT

  public:
    // The rows given to the view at once: a screenful many times over, few
    // enough that a view not yet shown (which measures every row it has for
    // the widths of its columns) stays quick.
    static constexpr int kPageRows = 50;

    // onChanged and onGone get the relative path of a file found changed or
    // gone, for the register to follow.
    CProtocolModel(std::function<void(const std::string&)> onChanged,
                   std::function<void(const std::string&)> onGone, QObject* pParent);

    // Takes the rows of an answer; returns those it had.
    std::vector<RegisterProtocol> Reset(std::vector<RegisterProtocol> rows, RegisterOrigin origin);
    const RegisterOrigin& Origin() const { return m_Origin; }
    // Every match, also those not given to the view yet.
    int Count() const { return int(m_Rows.size()); }
    // The entry of a row given to the view, or null.
    const RegisterProtocol* Row(int nRow) const;
    // Checks the file of a row that is opened; false when it is gone (the
    // row has then left the table).
    bool CheckOpened(int nRow);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  protected:
    std::string CellText(int nRow, int nColumn) const override;

  private:
    // The file's check of a row; false when it is gone.
    bool Check(int nRow);
    void Remove(int nRow);

    std::function<void(const std::string&)> m_OnChanged;
    std::function<void(const std::string&)> m_OnGone;
    std::vector<RegisterProtocol> m_Rows;
    std::vector<char> m_Checked;  // per row: its file was checked since shown
    RegisterOrigin m_Origin;
    int m_nGiven = 0;  // the rows given to the view
};

// The corrections of one protocol, oldest first.
class CCorrectionModel : public CRegisterTableModel {
    Q_OBJECT

  public:
    explicit CCorrectionModel(QObject* pParent);

    void Reset(std::vector<CorrectionEntry> rows, RegisterOrigin origin);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

  protected:
    std::string CellText(int nRow, int nColumn) const override;

  private:
    std::vector<CorrectionEntry> m_Rows;
    RegisterOrigin m_Origin;
};

}  // namespace lumbra
