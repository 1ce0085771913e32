/*
 * Holds the element catalogue as one constant table and answers lookups by slot, type code, name
 * and property number. The macros fill rows that share a shape, and the row position is the slot
 * number. Rows carry record indexes that lead into separate arrays of digits and units, while the
 * property numbers are mapped back to the same indexes by a search. Failed searches return -1,
 * which the digit and unit functions accept and turn into 0 or an empty text.
 */
#include "sim/sim_elements.h"

#include <array>

#include "platform/text.h"

namespace lumbra {
namespace {

// Middle of a range: 66.55 and 66.75 give 66.65.
constexpr double Mid(double lo, double hi) {
    return (lo + hi) / 2.0;
}

using K = SimValueKind;

// Unit records: 0 temperatures, 1 flows, 2 volumes, 3 masses, 4 pressures,
// 5 heat, 6 running-time counters. Digit records: 0 temperatures, 1 volumes
// and 2 masses of input 1, 3 pressures, 4 heat of input 1, 5 masses, 6 volumes
// and 7 heat of input 2. Defaults sit in the middle of the bench's allowed
// range at each test point; quantities without a range get a plausible value.
#define TEMP(name, type, lo0, hi0, lo1, hi1)    \
    {                                           \
        name, type, 2, K::kInteger, 0, 0, -1, { \
            Mid(lo0, hi0), Mid(lo1, hi1)        \
        }                                       \
    }
// Takes finished values, unlike TEMP, so a row with a range calls Mid() itself and a row without
// one passes plain numbers.
#define INT4(name, type, unit, digits, v0, v1)          \
    {                                                   \
        name, type, 4, K::kInteger, unit, digits, -1, { \
            v0, v1                                      \
        }                                               \
    }
// All pressures share the defaults 1.00 and 16.00; out names the stand output that feeds the row.
#define PRESS(name, type, out)                   \
    {                                            \
        name, type, 2, K::kInteger, 4, 3, out, { \
            Mid(0.96, 1.04), Mid(15.96, 16.04)   \
        }                                        \
    }
// A float is sent, so there is a unit record but no digit record.
#define FLOW(name, type)                       \
    {                                          \
        name, type, 4, K::kFloat, 1, -1, -1, { \
            1.5, 1.5                           \
        }                                      \
    }
// Neither unit nor digits: both records are -1.
#define FLAG(name, type)                          \
    {                                             \
        name, type, 2, K::kInteger, -1, -1, -1, { \
            0, 0                                  \
        }                                         \
    }

const std::array<SimElement, kSimSlotCount>& Table() {
    static const std::array<SimElement, kSimSlotCount> table = {{
        TEMP("t1.1", 0x00, 66.55, 66.75, 106.36, 106.56),
        TEMP("t2.1", 0x01, 64.55, 64.75, 104.36, 104.56),
        TEMP("t3.1", 0x02, 19.99, 20.01, 19.99, 20.01),
        INT4("V1.1", 0x03, 2, 1, Mid(63.99, 64.01), Mid(63.99, 64.01)),
        INT4("V2.1", 0x04, 2, 1, Mid(31.99, 32.01), Mid(31.99, 32.01)),
        INT4("V3.1", 0x05, 2, 1, Mid(31.99, 32.01), Mid(31.99, 32.01)),
        INT4("M1.1", 0x06, 3, 2, Mid(62.66, 62.78), Mid(60.99, 61.11)),
        INT4("M2.1", 0x07, 3, 2, Mid(31.36, 31.42), Mid(30.54, 30.60)),
        INT4("M3.1", 0x08, 3, 2, Mid(31.17, 31.23), Mid(31.17, 31.23)),
        PRESS("P1.1", 0x09, 0),
        PRESS("P2.1", 0x0A, 1),
        INT4("Mг.1"_w, 0x0B, 3, 2, Mid(31.17, 31.23), Mid(31.17, 31.23)),
        INT4("Qо.1"_w, 0x0C, 5, 4, Mid(1.802, 1.858), Mid(3.031, 3.125)),
        INT4("Qг.1"_w, 0x0D, 5, 4, Mid(2.027, 2.031), Mid(2.027, 2.031)),
        TEMP("dt.1", 0x0E, 1.97, 2.03, 1.97, 2.03),
        TEMP("tх"_w, 0x0F, 19.99, 20.01, 19.99, 20.01),
        TEMP("ta", 0x10, 65.55, 65.75, 105.36, 105.56),
        INT4("BНP.1"_w, 0x11, 6, -1, 130, 260),
        INT4("BOC.1", 0x12, 6, -1, 0, 0),
        FLOW("G1.1", 0x13),
        FLOW("G2.1", 0x14),
        FLOW("G3.1", 0x15),
        TEMP("t1.2", 0x16, 66.55, 66.75, 106.36, 106.56),
        TEMP("t2.2", 0x17, 64.55, 64.75, 104.36, 104.56),
        TEMP("t3.2", 0x18, 19.99, 20.01, 19.99, 20.01),
        INT4("V1.2", 0x19, 2, 6, Mid(63.99, 64.01), Mid(63.99, 64.01)),
        INT4("V2.2", 0x1A, 2, 6, Mid(31.99, 32.01), Mid(31.99, 32.01)),
        INT4("V3.2", 0x1B, 2, 6, Mid(31.99, 32.01), Mid(31.99, 32.01)),
        INT4("M1.2", 0x1C, 3, 5, Mid(62.66, 62.78), Mid(60.99, 61.11)),
        INT4("M2.2", 0x1D, 3, 5, Mid(31.36, 31.42), Mid(30.54, 30.60)),
        INT4("M3.2", 0x1E, 3, 5, Mid(31.17, 31.23), Mid(31.17, 31.23)),
        PRESS("P1.2", 0x1F, 2),
        PRESS("P2.2", 0x20, 3),
        INT4("Mг.2"_w, 0x21, 3, 5, Mid(31.17, 31.23), Mid(31.17, 31.23)),
        INT4("Qо.2"_w, 0x22, 5, 7, Mid(1.802, 1.858), Mid(3.031, 3.125)),
        INT4("Qг.2"_w, 0x23, 5, 7, Mid(2.027, 2.031), Mid(2.027, 2.031)),
        TEMP("dt.2", 0x24, 1.97, 2.03, 1.97, 2.03),
        TEMP("", 0x25, 19.99, 20.01, 19.99, 20.01),
        TEMP("", 0x26, 19.99, 20.01, 19.99, 20.01),
        INT4("BНP.2"_w, 0x27, 6, -1, 130, 260),
        INT4("BOC.2", 0x28, 6, -1, 0, 0),
        FLOW("G1.2", 0x29),
        FLOW("G2.2", 0x2A),
        FLOW("G3.2", 0x2B),
        FLAG("НС.1"_w, 0x4D),
        FLAG("НС.2"_w, 0x4E),
        FLAG("НСв2.1"_w, 0x4F),
        FLAG("НСв2.2"_w, 0x50),
        {"DI", 0x51, 4, K::kFloat, 2, -1, -1, {Mid(31.99, 32.01), Mid(31.99, 32.01)}},
        PRESS("P3", 0x52, 0),
    }};
    return table;
}

#undef TEMP
#undef INT4
#undef PRESS
#undef FLOW
#undef FLAG

// Element numbers of the property records, in record order.
constexpr std::array<uint8_t, kSimUnitGroups> kUnitNumbers = {0x2C, 0x2D, 0x2E, 0x2F,
                                                              0x30, 0x35, 0x38};
// Position is the record number, so the list must not be sorted: 0x46 is record 5 and 0x45 is
// record 6.
constexpr std::array<uint8_t, kSimDigitGroups> kDigitNumbers = {0x39, 0x3B, 0x3C, 0x3D,
                                                                0x42, 0x46, 0x45, 0x4C};
// Indexed by the same record number; the two heat records, 4 and 7, have three digits and the
// others two.
constexpr std::array<int, kSimDigitGroups> kDigits = {2, 2, 2, 2, 3, 2, 2, 3};

}  // namespace

// A slot outside 0..49, including the -1 of a failed search, makes at() throw, so callers check
// the search result first.
const SimElement& SimElementAt(int nSlot) {
    return Table().at(static_cast<std::size_t>(nSlot));
}

// Computed from the table order without a search: 0x4E gives 44 + 1 = 45. The gap 0x2C..0x4C,
// where the property numbers lie, gives -1.
int SimSlotOfType(uint8_t type) {
    if (type <= 0x2B) {
        return type;
    }
    if (type >= 0x4D && type <= 0x52) {
        return 44 + (type - 0x4D);
    }
    return -1;
}

// An empty name is turned away first because it would otherwise match slot 37, the first unnamed
// row. The comparison is by exact bytes, so the name must already be in the table's encoding.
int SimSlotOfName(std::string_view name) {
    if (name.empty()) {
        return -1;
    }
    for (int i = 0; i < kSimSlotCount; ++i) {
        if (name == Table()[static_cast<std::size_t>(i)].m_Name) {
            return i;
        }
    }
    return -1;
}

// An element without a digit record passes -1 here and gets 0.
int SimDigitsOfGroup(int nDigitGroup) {
    return nDigitGroup >= 0 && nDigitGroup < kSimDigitGroups
               ? kDigits[static_cast<std::size_t>(nDigitGroup)]
               : 0;
}

// The texts are kept in UTF-8 and converted on each call; an index outside 0..6 gives an empty
// string.
std::string SimUnit866OfGroup(int nUnitGroup) {
    static const char* const kUnits[kSimUnitGroups] = {"°C",     "м3/ч", " м3", "т",
                                                       "кг/см2", "Гкал", "ч"};
    if (nUnitGroup < 0 || nUnitGroup >= kSimUnitGroups) {
        return {};
    }
    return SimUtf8ToCp866(kUnits[nUnitGroup]);
}

// The index where the number is found is the record: 0x35 gives 5, heat.
int SimUnitGroupOfNumber(uint8_t number) {
    for (std::size_t i = 0; i < kUnitNumbers.size(); ++i) {
        if (kUnitNumbers[i] == number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Same search over the digit numbers: 0x4C gives 7, the last record.
int SimDigitGroupOfNumber(uint8_t number) {
    for (std::size_t i = 0; i < kDigitNumbers.size(); ++i) {
        if (kDigitNumbers[i] == number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Writes one byte for each decoded code point, so the result can be shorter than the input.
std::string SimUtf8ToCp866(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        // DecodeUtf8 moves i past the character it read; the loop itself has no increment.
        char32_t cp = text_detail::DecodeUtf8(utf8, i);
        // Stays in place when no branch below matches.
        int b = '?';
        if (cp < 0x80) {
            b = static_cast<int>(cp);
        } else if (cp >= 0x0410 && cp <= 0x042F) {  // А..Я
            b = 0x80 + static_cast<int>(cp - 0x0410);
        } else if (cp >= 0x0430 && cp <= 0x043F) {  // а..п
            // Code page 866 splits the small letters into two runs, so they need two branches:
            // U+043C becomes 0xA0 + 0x0C = 0xAC, but U+0442 becomes 0xE0 + 2 = 0xE2.
            b = 0xA0 + static_cast<int>(cp - 0x0430);
        } else if (cp >= 0x0440 && cp <= 0x044F) {  // р..я
            b = 0xE0 + static_cast<int>(cp - 0x0440);
        } else if (cp == 0x0401) {
            // The letter Ё lies outside the alphabet's main range in both encodings, as does ё
            // below.
            b = 0xF0;
        } else if (cp == 0x0451) {
            b = 0xF1;
        } else if (cp == 0x00B0) {
            b = 0xF8;
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

}  // namespace lumbra
