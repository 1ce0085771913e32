#pragma once

#include <string_view>
#include <vector>

#include "sim/sim_event.h"
#include "sim/sim_scenario.h"

namespace lumbra {

// The faults of one device, with a count of the requests each has seen.
class CFaultPlan {
  public:
    CFaultPlan(const std::vector<SimFault>& faults, std::string_view device);

    // Counts one request that is of the given kinds (a data read is
    // "readData" and also "readProbe", "readProps" or "readValues") and
    // returns the fault that applies to it, or null. Every fault counts the
    // requests of its own kind ("any" counts all); when two apply, the first
    // in the scenario wins.
    const SimFault* Next(std::string_view kind, std::string_view subKind = {});

  private:
    std::vector<SimFault> m_Faults;
    std::vector<int> m_nSeen;
};

// The faults that leave a request unanswered, alike on both devices: no
// answer (with its note) and the simulator's end. True when pFault is one of
// them, its event then added to events; false, adding nothing, for no fault
// and for every other one.
bool LeavesUnanswered(const SimFault* pFault, SimEvents& events);

}  // namespace lumbra
