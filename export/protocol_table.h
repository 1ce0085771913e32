#pragma once

#include <optional>
#include <string>
#include <vector>

#include "register/protocol_register.h"

// The protocols of a register filter as one table: a row a protocol, oldest
// first, with its facts (time, serial number, model, mode, operator, result,
// file), then for each characteristic its value and its verdict. The
// characteristics are the columns, found before the first row by one query
// (CProtocolRegister::Characteristics): every element checked in at least one
// of the protocols. The rows come from the register's stream of values, so
// only one protocol's values are held at a time, whatever the number of
// protocols. A protocol entered while the export runs may miss from the
// table, and a characteristic new with it has no column.
//
// Texts are UTF-8. The headings and the words are Russian.

namespace lumbra {

struct ProtocolTableRow {
    RegisterProtocol m_Protocol;  // the facts, without the elements
    std::string m_File;           // the protocol's file (EntryPath)
    // One cell a characteristic, in the order of the columns; nullopt where
    // the protocol has no such element.
    std::vector<std::optional<RegisterElement>> m_Cells;
};

// What a format makes of the table. Each call returns 0 with error set when
// the table cannot be written; the export then stops.
class IProtocolTableWriter {
  public:
    virtual ~IProtocolTableWriter() = default;
    // Before the first row, with the headings of every column (the
    // protocol's facts, then a value and a verdict for each characteristic).
    virtual int Begin(const std::vector<RegisterCharacteristic>& characteristics,
                      std::string& error) = 0;
    virtual int Row(const ProtocolTableRow& row, std::string& error) = 0;
    // After the last row (also after none).
    virtual int Finish(std::string& error) = 0;
};

// The headings of the facts' columns, in their order: "Время", "Зав. №",
// "Модель", "Режим", "Оператор", "Результат", "Файл".
const std::vector<std::string>& ProtocolFactHeadings();
inline constexpr int kProtocolFactColumns = 7;
// A characteristic's two headings: "Оп. 1 t1.1, °C" (or without the unit
// when it has none) and "Оп. 1 t1.1: вывод".
std::string ValueHeading(const RegisterCharacteristic& characteristic);
std::string VerdictHeading(const RegisterCharacteristic& characteristic);
// A verdict is shown as VerdictShown (register/protocol_register.h) gives it.
// The mode ("ОТК", "Поверитель") and the result ("годен", "не годен") of a
// protocol as the table shows them; another word is shown as it is.
std::string ModeText(const std::string& mode);
std::string ResultText(const std::string& result);
// The local time of saving that a protocol's m_SavedAt names
// (2006-03-01T10:15:00+03:00), as the table shows it: the offset is left.
struct TableTime {
    int m_nYear = 0, m_nMonth = 0, m_nDay = 0, m_nHour = 0, m_nMinute = 0, m_nSecond = 0;
};
// False when the text is not of that form.
bool TableTimeOf(const std::string& savedAt, TableTime& time);
// A value out of its allowed range: the cells a writer marks.
bool IsOutOfRange(const RegisterElement& element);

// Streams the protocols of filter into writer: Begin, a Row each, Finish.
// nRows is the number of protocols written.
int ExportProtocolTable(CProtocolRegister& reg, const RegisterFilter& filter,
                        IProtocolTableWriter& writer, int& nRows, std::string& error);

}  // namespace lumbra
