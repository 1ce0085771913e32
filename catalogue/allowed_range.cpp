/*
 * Answers a range query in two stages: the tolerance check's name lists decide whether the element
 * is tested at all, then a shared element group supplies its bounds. Each failed stage ends the
 * query with nullopt.
 */
#include "catalogue/allowed_range.h"

#include "catalogue/elem_group.h"

namespace lumbra {

namespace {

struct TestedList {
    const char* const* m_pNames;
    int m_nCount;
};

// The elements the tolerance check tests at an operation (1..4) of a model,
// optional last names included.
bool IsTestedAt(std::string_view name, int nOperation, int nModel) {
    // The list stays null for operations 3 and 4 of models other than 4, which makes the result
    // false.
    TestedList list{nullptr, 0};
    if (nOperation <= 2) {
        list = nModel <= 2 ? TestedList{StrTolElementsM12, kTolElementCountM12}
                           : TestedList{StrTolElementsM34, kTolElementCountM34};
    } else if (nModel == 4) {
        list = {StrTolElementsP, kTolElementCountP};
    }
    return list.m_pNames != nullptr && IsElementInList(name, list.m_pNames, list.m_nCount);
}

bool IsTested(std::string_view name, int nOperation, std::optional<int> nModel) {
    if (nModel) {
        return *nModel >= 1 && *nModel <= 4 && IsTestedAt(name, nOperation, *nModel);
    }
    // Without a model one hit is enough; at operation 3 only model 4 can give it.
    for (int nEach = 1; nEach <= 4; ++nEach) {
        if (IsTestedAt(name, nOperation, nEach)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<AllowedRange> CatalogueRange(std::string_view name, int nOperation,
                                           std::optional<int> nModel) {
    if (nOperation < 1 || nOperation > 4 || !IsTested(name, nOperation, nModel)) {
        return std::nullopt;
    }
    // Every group is filled with the catalogue's bounds when it is made.
    static const CElemGroup kCatalogue;
    const int nSlot = FindElementName(name, StrActElements, kActElementCount);
    if (nSlot < 0) {
        return std::nullopt;
    }
    const CElement& element = kCatalogue.m_Element[nSlot];
    // BoundVariant counts operations from 0, so operation 3 becomes 2 and gives variant 0, while
    // operation 4 gives variant 1.
    const int nVariant = BoundVariant(nOperation - 1);
    // The texts are tested because an unset numeric bound is 0.0, which looks like a real number.
    if (element.m_StrMin[nVariant].empty() || element.m_StrMax[nVariant].empty()) {
        return std::nullopt;
    }
    return AllowedRange{element.m_Min[nVariant], element.m_Max[nVariant],
                        element.m_StrMin[nVariant], element.m_StrMax[nVariant]};
}

}  // namespace lumbra
