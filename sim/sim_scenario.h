#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_elements.h"

// What a simulated bench looks like: the calculator's model, address,
// settings and active elements, per-element overrides, and the faults to
// inject. Read from a JSON scenario file; everything has a default, so an
// empty object is a healthy model-3 calculator at address 0, the network
// address the program starts with.

namespace lumbra {

enum class SimStatus { kOk, kAbsent, kNoValue, kFault };

struct SimOverride {
    bool m_bValue = false;
    double m_Value[2] = {0, 0};  // test point 1 and 2
    bool m_bStatus = false;
    SimStatus m_Status = SimStatus::kOk;
    int m_nCode = -1;  // second status byte; -1: the device's default
};

// kVanish: the simulator dies at the request, as a bench whose devices go
// away at once (a killed simulator, a pulled cable).
enum class SimAction { kNoAnswer, kBadCrc, kException, kSplit, kDelay, kNegative, kVanish };

struct SimFault {
    std::string m_Device = "HM21";  // "HM21" or "RG40"
    std::string m_Request = "any";  // request kind, see SimRequestKinds()
    int m_nFirst = 1;               // first affected request of that kind, 1-based
    int m_nCount = 1;               // affected requests from the first on, -1 all
    SimAction m_Action = SimAction::kNoAnswer;
    int m_nCode = 6;       // exception code
    int m_nPauseMs = 100;  // split pause or answer delay
    int m_nSplitAt = 0;    // bytes before the pause, 0: half the answer
};

class CScenario {
  public:
    CScenario();

    // Reads a scenario file. 1 on success; 0 with a one-line reason in
    // errorText (the file is named in it) on any error.
    int Load(const std::string& path, std::string& errorText);
    // The same from JSON text.
    int Parse(std::string_view jsonText, std::string& errorText);

    int m_nModel = 3;
    int m_nAddress = 0;
    int m_nAdditionalInput = -1;  // settings byte 193; -1: 1 for model 4, else 2
    int m_nPropFormat = 0;        // 0 fixed, 1 or more variable
    bool m_bActiveGiven = false;
    std::vector<int> m_Active;  // slots, when given
    std::array<SimOverride, kSimSlotCount> m_Overrides{};
    int m_nUnhandledType = -1;  // extra descriptor type in the group answer
    std::vector<SimFault> m_Faults;

    // Settings byte 193 as the calculator holds it.
    int AdditionalInput() const;
    // Active slots in slot order: the given list, or the model's default set.
    std::vector<int> ActiveSlots() const;
};

// The request kinds a fault can name, per device.
const std::vector<std::string>& SimRequestKinds(std::string_view device);

}  // namespace lumbra
