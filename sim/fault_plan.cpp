/*
 * Picks one device's faults out of the scenario and, by counting matching requests, decides which
 * fault, if any, a request meets.
 */
#include "sim/fault_plan.h"

namespace lumbra {

CFaultPlan::CFaultPlan(const std::vector<SimFault>& faults, std::string_view device) {
    for (const SimFault& f : faults) {
        if (f.m_Device == device) {
            m_Faults.push_back(f);
        }
    }
    m_nSeen.assign(m_Faults.size(), 0);
}

const SimFault* CFaultPlan::Next(std::string_view kind, std::string_view subKind) {
    const SimFault* pHit = nullptr;
    for (std::size_t i = 0; i < m_Faults.size(); ++i) {
        const SimFault& f = m_Faults[i];
        if (f.m_Request != "any" && f.m_Request != kind &&
            (subKind.empty() || f.m_Request != subKind)) {
            continue;
        }
        // Counting goes on after a hit, so later faults keep their own place in the sequence. With
        // m_nFirst 2 and m_nCount 3, a fault applies to matching requests 2, 3 and 4; a negative
        // m_nCount has no end.
        int n = ++m_nSeen[i];
        bool bApplies = n >= f.m_nFirst && (f.m_nCount < 0 || n < f.m_nFirst + f.m_nCount);
        if (bApplies && pHit == nullptr) {
            pHit = &f;
        }
    }
    return pHit;
}

bool LeavesUnanswered(const SimFault* pFault, SimEvents& events) {
    if (pFault != nullptr && pFault->m_Action == SimAction::kNoAnswer) {
        events.push_back(Note("no answer (scenario fault)"));
        return true;
    }
    if (pFault != nullptr && pFault->m_Action == SimAction::kVanish) {
        events.push_back(Vanish());
        return true;
    }
    return false;
}

}  // namespace lumbra
