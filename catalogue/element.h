#pragma once

#include <string>

// One element record of an element group: the element's name, the value last
// read with its texts, the two flags of the tolerance check and the allowed
// ranges at the two test points (bound variants 0 and 1). A plain value;
// strings are Windows-1251 bytes.

namespace lumbra {

inline constexpr int kBoundVariants = 2;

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

}  // namespace lumbra
