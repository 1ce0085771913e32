/*
 * Recovers printed values by cutting a protocol's text into ever smaller pieces: ReadPrintedValues
 * finds the tables, ReadTable their rows, Cells the cells of a row, and ReadValueCell the value in
 * a cell. The pieces are views into the caller's text, so that text must outlive them; strings are
 * copied only for what a PrintedValue keeps. Anything that does not fit the expected shape is
 * passed over without an error.
 */
#include "documents/protocol_values.h"

#include <set>
#include <string_view>
#include <utility>

#include "catalogue/element_names.h"
#include "documents/protocol_markers.h"

namespace lumbra {

namespace {

// The values header's range column: one per values table.
constexpr std::string_view kValuesTableMarker = "<B>Диапазон допускаемых показаний</B>"_w;
// Tags are matched in exactly this case. The row and cell starts are left open because attributes
// may stand before their ">".
constexpr std::string_view kTableEnd = "</TABLE>";
constexpr std::string_view kRowStart = "<TR";
constexpr std::string_view kRowEnd = "</TR>";
constexpr std::string_view kCellStart = "<TD";
constexpr std::string_view kCellEnd = "</TD>";
constexpr std::string_view kHeaderCell = "bgcolor=#f0f0f0";
constexpr std::string_view kStruck = "<STRIKE>";
constexpr int kPrintedOperations = 4;

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// What a cell holds inside its "<B>…</B>".
std::string_view CellContent(std::string_view cell) {
    cell = Trimmed(cell);
    if (cell.starts_with("<B>") && cell.ends_with("</B>")) {
        // Seven is the length of "<B>" and "</B>" together, which cannot overlap: "<B>5</B>" has 8
        // characters and leaves 1, and "<B></B>" leaves an empty content.
        cell = cell.substr(3, cell.size() - 7);
    }
    return cell;
}

// The contents of the cells of one row.
std::vector<std::string_view> Cells(std::string_view row) {
    std::vector<std::string_view> cells;
    for (size_t at = row.find(kCellStart); at != std::string_view::npos;
         at = row.find(kCellStart, at)) {
        size_t open = row.find('>', at);
        size_t close = open == std::string_view::npos ? open : row.find(kCellEnd, open);
        // A cell that is never closed ends the row; the cells read before it are kept.
        if (close == std::string_view::npos) {
            break;
        }
        cells.push_back(CellContent(row.substr(open + 1, close - open - 1)));
        at = close + kCellEnd.size();
    }
    return cells;
}

// The element of a row's quantity on thermal input nInput: "t1" gives
// "t1.1" and "t1.2", a quantity without inputs ("ta", "DI", "P3") itself.
int SlotOf(std::string_view quantity, int nInput) {
    // The name with the input number is tried first, and the bare quantity only when that is no
    // element. An empty quantity gets no second lookup.
    std::string name = std::string(quantity) + "." + std::to_string(nInput);
    int nSlot = FindElementName(name, StrActElements, kActElementCount);
    return nSlot >= 0 || quantity.empty()
               ? nSlot
               : FindElementName(quantity, StrActElements, kActElementCount);
}

// A value cell: blank, plain, or struck through with its marks around it.
bool ReadValueCell(std::string_view cell, PrintedValue& value) {
    value.m_bStruck = cell.find(kStruck) != std::string_view::npos;
    if (value.m_bStruck) {
        // Only the text between "<U>" and "</U>" is the value of a struck cell; when that pair is
        // missing, the cell counts as blank.
        size_t from = cell.find(kUnderlineStart);
        size_t to = from == std::string_view::npos ? from : cell.find(kUnderlineEnd, from);
        cell = to == std::string_view::npos
                   ? std::string_view()
                   : cell.substr(from + kUnderlineStart.size(), to - from - kUnderlineStart.size());
    }
    cell = Trimmed(cell);
    if (cell.empty() || cell == kNbsp) {
        return false;
    }
    value.m_Value = std::string(cell);
    return true;
}

// The rows of one values table (the text from its marker to its end).
void ReadTable(std::string_view table, int nOperation, std::vector<PrintedValue>& values) {
    std::set<int> taken;
    std::string unit;  // a pressure table prints its unit on its first row only
    for (size_t at = table.find(kRowStart); at != std::string_view::npos;
         at = table.find(kRowStart, at)) {
        size_t end = table.find(kRowEnd, at);
        std::string_view row = table.substr(at, end == std::string_view::npos ? end : end - at);
        // The search goes on behind this row, or at the table's end when the row is not closed, so
        // the loop always advances.
        at = end == std::string_view::npos ? table.size() : end + kRowEnd.size();
        std::vector<std::string_view> cells = Cells(row);
        if (row.find(kHeaderCell) != std::string_view::npos || cells.size() < 3) {
            continue;
        }
        // A row of five or more cells carries its unit in the second one; a shorter row keeps the
        // unit of the row before it.
        if (cells.size() >= 5) {
            unit = cells[1] == kNbsp ? std::string() : std::string(cells[1]);
        }
        for (int nInput = 1; nInput <= 2; ++nInput) {
            PrintedValue value{nOperation, SlotOf(cells[0], nInput), {}, {}, unit, false};
            // The last two cells are the values of inputs 1 and 2: with five cells these are
            // indexes 3 and 4, with four cells 2 and 3. The slot is marked as taken before the
            // cell is read, so the second input of a "ta" row, which has the same slot, is
            // skipped.
            if (value.m_nSlot < 0 || !taken.insert(value.m_nSlot).second ||
                !ReadValueCell(cells[cells.size() - 3 + nInput], value)) {
                continue;
            }
            value.m_Name = StrActElements[value.m_nSlot];
            values.push_back(std::move(value));
        }
    }
}

}  // namespace

std::vector<PrintedValue> ReadPrintedValues(const std::string& text) {
    std::vector<PrintedValue> values;
    const std::string_view all(text);
    size_t at = all.find(kValuesTableMarker);
    for (int nOperation = 1; nOperation <= kPrintedOperations && at != std::string_view::npos;
         ++nOperation) {
        size_t end = all.find(kTableEnd, at);
        ReadTable(all.substr(at, end == std::string_view::npos ? end : end - at), nOperation,
                  values);
        // The next marker is sought behind this table's end; a table without an end takes the rest
        // of the text and is the last one read.
        at = end == std::string_view::npos ? end : all.find(kValuesTableMarker, end);
    }
    return values;
}

}  // namespace lumbra
