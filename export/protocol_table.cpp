/*
 * Turns the register's stream of values into table rows for a writer. ExportProtocolTable first
 * asks for the columns, then lets the stream drive a collector: each protocol begins a row, its
 * elements fill the cells, and the next protocol or the end of the stream sends the row out. The
 * other functions give the headings and the Russian words that a writer puts around the values.
 */
#include "export/protocol_table.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "register/register_entry.h"

namespace lumbra {

namespace {

std::string OperationAndName(const RegisterCharacteristic& characteristic) {
    return "Оп. " + std::to_string(characteristic.m_nOperation) + " " + characteristic.m_Name;
}

using CharacteristicKey = std::tuple<int, int, std::string>;

// Gathers the stream's elements into the row of their protocol and hands
// each row on when the next protocol begins.
class CRowCollector {
  public:
    CRowCollector(CProtocolRegister& reg, const std::vector<RegisterCharacteristic>& columns,
                  IProtocolTableWriter& writer)
        : m_Reg(reg), m_Writer(writer) {
        for (size_t i = 0; i < columns.size(); ++i) {
            // The column's index is kept by operation, slot and name, so an element finds its cell
            // whatever its place in the stream; the unit plays no part in the match.
            m_Columns.emplace(
                CharacteristicKey{columns[i].m_nOperation, columns[i].m_nSlot, columns[i].m_Name},
                i);
        }
    }

    // A protocol begins (the stream gives each one, with values or none).
    bool Begin(const RegisterProtocol& protocol) {
        if (!Flush()) {
            return false;
        }
        m_Row.m_Protocol = protocol;
        m_Row.m_File = EntryPath(m_Reg, protocol);
        // Every cell starts empty, as m_Row is reused and would otherwise carry values over from
        // the previous protocol.
        m_Row.m_Cells.assign(m_Columns.size(), std::nullopt);
        m_bOpen = true;
        return true;
    }

    void Take(const RegisterElement& element) {
        auto column = m_Columns.find({element.m_nOperation, element.m_nSlot, element.m_Name});
        // An element without a column is dropped: the columns come from an earlier query, and the
        // register may have grown since.
        if (column != m_Columns.end()) {
            m_Row.m_Cells[column->second] = element;
        }
    }

    // Writes the row gathered so far, if any.
    bool Flush() {
        if (!m_bOpen) {
            return true;
        }
        m_bOpen = false;
        ++m_nRows;
        return m_Writer.Row(m_Row, m_Error) != 0;
    }

    int m_nRows = 0;
    std::string m_Error;

  private:
    CProtocolRegister& m_Reg;
    IProtocolTableWriter& m_Writer;
    std::map<CharacteristicKey, size_t> m_Columns;
    ProtocolTableRow m_Row;
    bool m_bOpen = false;
};

}  // namespace

const std::vector<std::string>& ProtocolFactHeadings() {
    static const std::vector<std::string> headings = {"Время",    "Зав. №",    "Модель", "Режим",
                                                      "Оператор", "Результат", "Файл"};
    return headings;
}

std::string ValueHeading(const RegisterCharacteristic& characteristic) {
    return OperationAndName(characteristic) +
           (characteristic.m_Unit.empty() ? "" : ", " + characteristic.m_Unit);
}

std::string VerdictHeading(const RegisterCharacteristic& characteristic) {
    return OperationAndName(characteristic) + ": вывод";
}

std::string ModeText(const std::string& mode) {
    if (mode == "otk") {
        return "ОТК";
    }
    return mode == "poverka" ? "Поверитель" : mode;
}

std::string ResultText(const std::string& result) {
    if (result == "passed") {
        return "годен";
    }
    return result == "failed" ? "не годен" : result;
}

bool TableTimeOf(const std::string& savedAt, TableTime& time) {
    char tail = 0;
    // Six numbers are enough: the full form with its offset counts 7, the "+" going to tail, and a
    // text that ends at the seconds counts 6. On failure time may be partly filled.
    return std::sscanf(savedAt.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &time.m_nYear, &time.m_nMonth,
                       &time.m_nDay, &time.m_nHour, &time.m_nMinute, &time.m_nSecond, &tail) >= 6;
}

bool IsOutOfRange(const RegisterElement& element) {
    return element.m_Verdict == "outOfRange";
}

int ExportProtocolTable(CProtocolRegister& reg, const RegisterFilter& filter,
                        IProtocolTableWriter& writer, int& nRows, std::string& error) {
    nRows = 0;
    std::vector<RegisterCharacteristic> columns;
    if (!reg.Characteristics(filter, columns, error) || !writer.Begin(columns, error)) {
        return 0;
    }
    CRowCollector collector(reg, columns, writer);
    // Tells a stop asked for by the writer from a failure of the register, since the two leave
    // their texts in different places: collector.m_Error and error.
    bool bWriterFailed = false;
    int nStreamed = reg.ForEachValue(
        filter,
        [&](const RegisterProtocol&, const RegisterElement& element) {
            collector.Take(element);
            return true;
        },
        error,
        [&](const RegisterProtocol& protocol) {
            bWriterFailed = !collector.Begin(protocol);
            return !bWriterFailed;
        });
    // No further protocol comes to push the last row out, so it is sent here, unless the stream
    // broke off.
    if (nStreamed && !bWriterFailed) {
        bWriterFailed = !collector.Flush();
    }
    if (bWriterFailed) {
        error = collector.m_Error;
        return 0;
    }
    nRows = collector.m_nRows;
    // Finish is called only when the stream ran to its end, also when it gave no protocol.
    return nStreamed && writer.Finish(error);
}

}  // namespace lumbra
