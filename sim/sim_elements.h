#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The calculator's element catalogue as the device itself knows it: which
// type code sits in which of the 50 slots, how wide its value is on the wire,
// which property record gives it a unit and a digit count, and the value it
// shows by default at each of the two test points of the bench.

namespace lumbra {

inline constexpr int kSimSlotCount = 50;
inline constexpr int kSimUnitGroups = 7;
inline constexpr int kSimDigitGroups = 8;

enum class SimValueKind { kInteger, kFloat };

struct SimElement {
    const char* m_Name;  // Windows-1251
    uint8_t m_Type;      // low byte of the descriptor code
    uint8_t m_Width;     // value bytes in a data answer
    SimValueKind m_Kind;
    int m_nUnitGroup;      // property unit record, -1 for none
    int m_nDigitGroup;     // property digit record, -1 for none
    int m_nCurrentOutput;  // stand current output feeding a pressure, -1 for none
    double m_Value[2];     // default value at test point 1 and 2
};

// Element of slot 0..49.
const SimElement& SimElementAt(int nSlot);
// Slot of a descriptor type, -1 for a type the calculator does not have.
int SimSlotOfType(uint8_t type);
// Slot of a Windows-1251 element name, -1 when there is none (the two unnamed
// slots of thermal input 2 are not found by name).
int SimSlotOfName(std::string_view name);

// Decimal digits the calculator announces for a digit record.
int SimDigitsOfGroup(int nDigitGroup);
// Unit text of a unit record in code page 866, as the calculator sends it
// (the volume unit carries a leading blank, as the device pads it).
std::string SimUnit866OfGroup(int nUnitGroup);
// Property element numbers (bit 30 descriptors): the record they stand for,
// or -1.
int SimUnitGroupOfNumber(uint8_t number);
int SimDigitGroupOfNumber(uint8_t number);

// UTF-8 to code page 866 for the Cyrillic letters, the degree sign and ASCII;
// anything else becomes '?'.
std::string SimUtf8ToCp866(std::string_view utf8);

}  // namespace lumbra
