#pragma once

#include <string>

#include "platform/text.h"

// One element record of an element group: the element's name, the value last
// read with its texts, the two flags of the tolerance check and the allowed
// ranges at the two test points (bound variants 0 and 1). A plain value;
// strings are Windows-1251 bytes.

namespace lumbra {

inline constexpr int kBoundVariants = 2;

// The status of an element the calculator reports as absent: such an element
// is neither checked nor listed, and the protocol leaves its value blank.
inline constexpr const char* kStatusAbsent = "Элемент отсутствует!"_w;

class CElement {
  public:
    std::string m_Name;
    double m_Value = 0.0;
    std::string m_StrValue;
    std::string m_Unit;
    std::string m_Status;
    int m_Check = 0;
    int m_InTolerance = 0;
    double m_Min[kBoundVariants] = {0.0, 0.0};
    double m_Max[kBoundVariants] = {0.0, 0.0};
    std::string m_StrMin[kBoundVariants];
    std::string m_StrMax[kBoundVariants];
};

// Whether the element's status carries the absent mark.
inline bool IsElementAbsent(const CElement& element) {
    return element.m_Status.find(kStatusAbsent) != std::string::npos;
}

}  // namespace lumbra
