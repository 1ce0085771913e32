#pragma once

#include "catalogue/element.h"
#include "catalogue/element_names.h"

// One reading of the calculator: 50 element records in the order of
// StrActElements, with default units and the allowed ranges of both test
// points. A value: copying takes a snapshot that later refills of the source
// leave untouched.

namespace lumbra {

// The bound variant of a checking operation 0..3: archive operations 0 and 1
// and current-value operations 2 and 3 alternate between the two test points.
inline constexpr int BoundVariant(int nOperation) {
    return nOperation % kBoundVariants;
}

class CElemGroup {
  public:
    static constexpr int kSize = kActElementCount;

    // Builds the 50 records and fills them (FillLimits).
    CElemGroup();
    CElemGroup(const CElemGroup&) = default;
    CElemGroup& operator=(const CElemGroup&) = default;
    virtual ~CElemGroup() = default;

    // The number of records, 50.
    int GetSize() const { return kSize; }

    // Starts a clean reading: names from StrActElements, values, value texts,
    // statuses and check flags cleared; ranged elements get their family's
    // default unit and both variants of bounds, the others no unit. A ranged
    // name of no known family shows "Найден необрабатываемый элемент данных -
    // %s" and gets empty bounds.
    void FillLimits();

    CElement m_Element[kSize];
    int m_LimitCount = kLimitElementCount;
};

}  // namespace lumbra
