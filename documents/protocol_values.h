#pragma once

#include <string>
#include <vector>

// The checked values a protocol prints, read back out of its values tables:
// for a stored protocol that has no run record beside it (an older archive,
// a hand copy). The generator writes four tables, the two archive
// operations and then the two pressure operations, each row naming the
// quantity ("t1") with one value cell for each thermal input; a value out of
// tolerance is struck through, an element that was not checked (or that the
// calculator lacks) has a blank cell.

namespace lumbra {

struct PrintedValue {
    int m_nOperation = 0;  // 1..4: the table's place in the protocol
    int m_nSlot = 0;       // the element's number in StrActElements
    std::string m_Name;    // "t1.1" (Windows-1251, as all texts here)
    std::string m_Value;   // the value as printed, without its marks
    std::string m_Unit;    // empty when the table prints none
    bool m_bStruck = false;
};

// Every value cell that is not blank, in the order of the tables and of
// their rows, each element once per operation (the rows of "ta" and "DI"
// print the same element for both inputs). Rows whose quantity names no
// element, and tables after the fourth, are passed over.
std::vector<PrintedValue> ReadPrintedValues(const std::string& text);

}  // namespace lumbra
