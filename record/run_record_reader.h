#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The run record read back (run_record.h writes it): its JSON as a plain
// struct, for the register's index and the tests. A field that is missing
// or of another type reads as empty (a text), nullopt (a number) or is left
// out (an operation without an integer number or a list of elements, an
// element that is not an object), so that an older or damaged record gives
// what it has rather than nothing. Texts are UTF-8, as in the record.

namespace lumbra {

struct RecordedElementFacts {
    int m_nSlot = 0;  // its place in the operation's list of elements
    std::string m_Name;
    std::string m_Unit;
    std::string m_ValueText;
    std::optional<double> m_RawValue;
    std::optional<double> m_Lower;
    std::optional<double> m_Upper;
    std::string m_LowerText;
    std::string m_UpperText;
    std::string m_Status;
    std::string m_Verdict;  // "inRange", "outOfRange", "notChecked" or "absent"
};

struct RecordedOperationFacts {
    int m_nNumber = 0;  // 1..4
    std::vector<RecordedElementFacts> m_Elements;
};

struct RunRecordFacts {
    std::string m_Start;  // local time with offset
    std::string m_End;
    std::string m_Result;      // the record's word for the run's result
    std::string m_ReportMode;  // the record's word for the mode
    std::string m_SerialNumber;
    std::string m_Surname;
    std::optional<int> m_nModel;  // the calculator's
    std::string m_Settings;       // the calculator's settings in hex; empty for none
    std::vector<RecordedOperationFacts> m_Operations;
};

// The facts of a record; 0 when the JSON is not an object.
int ReadRunRecord(const nlohmann::json& record, RunRecordFacts& facts);

}  // namespace lumbra
