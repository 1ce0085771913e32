#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/fault_plan.h"
#include "sim/sim_event.h"
#include "sim/sim_scenario.h"

// The RG40 stand as the program sees it: byte commands "W" register value,
// "C" 01 and "P" 01, each ending in CR LF, no address, no checksum. It answers
// every command: "Y" CR LF when it took it, "N" CR LF when it refused it (an
// unknown register, a measure index out of 0..7, an argument other than 01).
// Bytes that do not begin a command are dropped until one does.

namespace lumbra {

class CRg40Device {
  public:
    explicit CRg40Device(const CScenario& scenario);

    // Takes bytes from the line; returns what the stand did with them.
    SimEvents Feed(const uint8_t* pData, std::size_t nCount);

    int Resistance() const { return m_nResistance; }  // -1 until set
    int Current(int nOutput) const { return m_nCurrent.at(static_cast<std::size_t>(nOutput)); }
    int PulseCount(int nMeasure) const;
    int PulsePattern(int nMeasure) const;
    int PulseStarts() const { return m_nPulseStarts; }

    // Test point that the stand's signals stand for: resistance measure 5 is
    // the second archive point, anything else the first; current measure 7 is
    // the second pressure point, anything else the first.
    int ArchivePoint() const { return m_nResistance == 5 ? 1 : 0; }
    int PressurePoint(int nOutput) const { return Current(nOutput) == 7 ? 1 : 0; }

  private:
    void TakeFrame(const uint8_t* pFrame, std::size_t nLength, SimEvents& events);
    bool Apply(const uint8_t* pFrame);

    CFaultPlan m_Faults;
    std::vector<uint8_t> m_Pending;
    int m_nResistance = -1;
    std::array<int, 4> m_nCurrent = {-1, -1, -1, -1};
    std::array<uint8_t, 8> m_PulseRegs{};  // 0x65..0x6D without 0x69, low byte first
    int m_nPulseStarts = 0;
    int m_nSetups = 0;
};

}  // namespace lumbra
