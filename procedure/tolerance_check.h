#pragma once

#include <cstdint>
#include <string>

#include "catalogue/elem_group.h"

namespace lumbra {

class CHM21Protocol;

// What of the calculator decides which elements are tested.
struct CalculatorTraits {
    int m_nModel = 0;
    bool m_bSlotDIActive = false;   // slot 48 holds a descriptor
    bool m_bSlotP3Active = false;   // slot 49 holds a descriptor
    uint8_t m_AdditionalInput = 0;  // kAdditionalInputP3 or kAdditionalInputDI
};

CalculatorTraits TraitsOf(const CHM21Protocol& hm21);

// Marks the elements of group that are tested at operation index nOp (0..3)
// and whether each lies within the bounds of the operation's variant. Returns
// 1 when every tested element that is present is in tolerance; 0 when one is
// not, or when the check could not be made (after its message).
int CheckTolerance(const CalculatorTraits& calculator, CElemGroup& group, int nOp);
int CheckTolerance(const CHM21Protocol& hm21, CElemGroup& group, int nOp);

// The out-of-tolerance list of a checked group, one line per failed element:
// "t1 Тв1= 66.90 Допуск: 66.55-66.75" and CR LF, bounds of variant nVariant.
std::string BuildOutOfTolList(const CElemGroup& group, int nVariant);

}  // namespace lumbra
