#pragma once

#include <string_view>

#include "platform/text.h"

// The names of the calculator's data elements, as Windows-1251 bytes. Several
// names mix Latin and Cyrillic letters that look alike ("Qо.1" is a Latin Q and
// a Cyrillic о), so names are only ever compared byte for byte.
//
// The tables are constant and shared by every thread.

namespace lumbra {

inline constexpr int kActElementCount = 50;
inline constexpr int kLimitElementCount = 31;
inline constexpr int kTolElementCountM12 = 14;
inline constexpr int kTolElementCountM34 = 26;
inline constexpr int kTolElementCountP = 5;

// Element number (slot) 0..49 to name. Thermal input 2 (22..43) repeats input 1
// (0..21) at an offset of 22; the two slots of input 2 facing the calculator's
// common "tх" and "ta" have no name.
inline constexpr const char* StrActElements[kActElementCount] = {
    "t1.1"_w,  "t2.1"_w,  "t3.1"_w,  "V1.1"_w, "V2.1"_w, "V3.1"_w, "M1.1"_w,   "M2.1"_w,
    "M3.1"_w,  "P1.1"_w,  "P2.1"_w,  "Mг.1"_w, "Qо.1"_w, "Qг.1"_w, "dt.1"_w,   "tх"_w,
    "ta"_w,    "BНP.1"_w, "BOC.1"_w, "G1.1"_w, "G2.1"_w, "G3.1"_w, "t1.2"_w,   "t2.2"_w,
    "t3.2"_w,  "V1.2"_w,  "V2.2"_w,  "V3.2"_w, "M1.2"_w, "M2.2"_w, "M3.2"_w,   "P1.2"_w,
    "P2.2"_w,  "Mг.2"_w,  "Qо.2"_w,  "Qг.2"_w, "dt.2"_w, ""_w,     ""_w,       "BНP.2"_w,
    "BOC.2"_w, "G1.2"_w,  "G2.2"_w,  "G3.2"_w, "НС.1"_w, "НС.2"_w, "НСв2.1"_w, "НСв2.2"_w,
    "DI"_w,    "P3"_w,
};

// The elements that have a default unit and allowed ranges.
inline constexpr const char* StrLimitElements[kLimitElementCount] = {
    "t1.1"_w, "t2.1"_w, "dt.1"_w, "t1.2"_w, "t2.2"_w, "dt.2"_w, "ta"_w,   "V1.1"_w,
    "V2.1"_w, "V3.1"_w, "V1.2"_w, "V2.2"_w, "V3.2"_w, "M1.1"_w, "M2.1"_w, "M3.1"_w,
    "Mг.1"_w, "M1.2"_w, "M2.2"_w, "M3.2"_w, "Mг.2"_w, "Qо.1"_w, "Qг.1"_w, "Qо.2"_w,
    "Qг.2"_w, "P1.1"_w, "P2.1"_w, "P1.2"_w, "P2.2"_w, "DI"_w,   "P3"_w,
};

// Tested at the archive operations of models 1 and 2; of thermal input 2 only
// V1.2. The last name is optional (the tolerance check decides).
inline constexpr const char* StrTolElementsM12[kTolElementCountM12] = {
    "t1.1"_w, "t2.1"_w, "dt.1"_w, "V1.1"_w, "V2.1"_w, "V3.1"_w, "M1.1"_w,
    "M2.1"_w, "M3.1"_w, "Mг.1"_w, "Qо.1"_w, "Qг.1"_w, "V1.2"_w, "DI"_w,
};

// Tested at the archive operations of models 3 and 4; the last name is optional.
inline constexpr const char* StrTolElementsM34[kTolElementCountM34] = {
    "t1.1"_w, "t2.1"_w, "dt.1"_w, "ta"_w,   "V1.1"_w, "V2.1"_w, "V3.1"_w, "M1.1"_w, "M2.1"_w,
    "M3.1"_w, "Mг.1"_w, "Qо.1"_w, "Qг.1"_w, "t1.2"_w, "t2.2"_w, "dt.2"_w, "V1.2"_w, "V2.2"_w,
    "V3.2"_w, "M1.2"_w, "M2.2"_w, "M3.2"_w, "Mг.2"_w, "Qо.2"_w, "Qг.2"_w, "DI"_w,
};

// Tested at the pressure operations; the last name is optional.
inline constexpr const char* StrTolElementsP[kTolElementCountP] = {
    "P1.1"_w, "P2.1"_w, "P1.2"_w, "P2.2"_w, "P3"_w,
};

// Index of name among the first nCount entries of pList, compared byte for
// byte, or -1.
int FindElementName(std::string_view name, const char* const* pList, int nCount);

// Whether name is among the first nCount entries of pList.
inline bool IsElementInList(std::string_view name, const char* const* pList, int nCount) {
    return FindElementName(name, pList, nCount) >= 0;
}

}  // namespace lumbra
