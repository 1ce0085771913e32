/*
 * Decides which elements of a reading are tested, compares them with their bounds and turns the
 * failures into text for the operator. CheckTolerance picks a name list by model and operation,
 * sets the marks in the group and derives its verdict from them. BuildOutOfTolList reads the same
 * marks, so it has to run after the check and with the same bound variant.
 */
#include "procedure/tolerance_check.h"

#include <cstdio>
#include <string_view>

#include "calculator/hm21_protocol.h"
#include "catalogue/additional_input.h"
#include "catalogue/element_names.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {
namespace {

constexpr int kSlotDI = 48;
constexpr int kSlotP3 = 49;

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The family markers a tested name must carry, in the order they are tried.
bool HasFamilyMarker(const std::string& name) {
    static const char* const kMarkers[] = {"t1",   "t2", "dt", "ta", "V1",   "V2",
                                           "V3",   "M1", "M2", "M3", "Mг"_w, "Qо"_w,
                                           "Qг"_w, "P1", "P2", "P3", "DI"};
    for (const char* marker : kMarkers) {
        if (Contains(name, marker)) {
            return true;
        }
    }
    return false;
}

bool SlotActive(const CHM21Protocol& hm21, int nSlot) {
    return !hm21.m_Descr[nSlot].IsEmpty();
}

}  // namespace

CalculatorTraits TraitsOf(const CHM21Protocol& hm21) {
    return CalculatorTraits{hm21.m_Model, SlotActive(hm21, kSlotDI), SlotActive(hm21, kSlotP3),
                            hm21.m_Settings[kAdditionalInputByte]};
}

int CheckTolerance(const CHM21Protocol& hm21, CElemGroup& group, int nOp) {
    return CheckTolerance(TraitsOf(hm21), group, nOp);
}

int CheckTolerance(const CalculatorTraits& calculator, CElemGroup& group, int nOp) {
    const int model = calculator.m_nModel;
    // An operation index out of range gets the same message as an unknown model; the group's marks
    // stay as they were.
    if (model < 1 || model > 4 || nOp < 0 || nOp > 3) {
        ShowMessage("Необрабатываемая модель прибора!"_w, MsgIcon::kInformation);
        return 0;
    }
    const uint8_t additional = calculator.m_AdditionalInput;
    // The last name of each list (DI, P3) is tested only where the
    // calculator's additional input measures it.
    const char* const* names;
    int count;
    if (nOp <= 1 && model <= 2) {
        names = StrTolElementsM12;
        bool bDI = calculator.m_bSlotDIActive && additional == kAdditionalInputDI && model > 1;
        // DI is left out by shortening the count, so it has to stay the last name of its list; P3
        // below likewise.
        count = bDI ? kTolElementCountM12 : kTolElementCountM12 - 1;
    } else if (nOp <= 1) {
        names = StrTolElementsM34;
        bool bDI = calculator.m_bSlotDIActive && additional == kAdditionalInputDI;
        count = bDI ? kTolElementCountM34 : kTolElementCountM34 - 1;
    } else {
        names = StrTolElementsP;
        bool bP3 = calculator.m_bSlotP3Active && additional == kAdditionalInputP3 && model == 4;
        count = bP3 ? kTolElementCountP : kTolElementCountP - 1;
    }
    const int variant = BoundVariant(nOp);

    for (int i = 0; i < group.GetSize(); ++i) {
        CElement& e = group.m_Element[i];
        e.m_Check = 0;
        for (int n = 0; n < count; ++n) {
            // The whole name has to match here, while HasFamilyMarker is content with a part of
            // it.
            if (e.m_Name == names[n]) {
                e.m_Check = 1;
                break;
            }
        }
        // An absent element keeps m_Check at 1 but gets no new m_InTolerance, so whoever reads the
        // marks later has to test for absence again.
        if (e.m_Check == 0 || IsElementAbsent(e)) {
            continue;
        }
        if (!HasFamilyMarker(e.m_Name)) {
            std::string text = "Найден необрабатываемый элемент данных - "_w + e.m_Name;
            ShowMessage(text, MsgIcon::kInformation);
            return 0;
        }
        // Both bounds inclusive; NaN compares false and so is out.
        e.m_InTolerance = e.m_Min[variant] <= e.m_Value && e.m_Value <= e.m_Max[variant] ? 1 : 0;
    }

    // A second pass, so that the first failure does not end the marking: the list for the operator
    // needs the mark of every failed element. A group with nothing to test passes.
    for (int i = 0; i < group.GetSize(); ++i) {
        const CElement& e = group.m_Element[i];
        if (e.m_Check == 1 && !IsElementAbsent(e) && e.m_InTolerance != 1) {
            return 0;
        }
    }
    return 1;
}

std::string BuildOutOfTolList(const CElemGroup& group, int nVariant) {
    std::string list;
    for (int i = 0; i < group.GetSize(); ++i) {
        const CElement& e = group.m_Element[i];
        if (e.m_InTolerance != 0 || e.m_Check != 1 || IsElementAbsent(e)) {
            continue;
        }
        // The part behind the dot moves behind the label: "t1.1" is split at position 2 and
        // becomes "t1 Тв1". A name without a dot is taken whole.
        std::size_t dot = e.m_Name.find('.');
        if (dot != std::string::npos) {
            list += e.m_Name.substr(0, dot) + " Тв"_w + e.m_Name.substr(dot + 1);
        } else {
            list += e.m_Name;
        }
        list += "= " + e.m_StrValue + " Допуск: "_w + e.m_StrMin[nVariant] + "-" +
                e.m_StrMax[nVariant] + "\r\n";
    }
    return list;
}

}  // namespace lumbra
