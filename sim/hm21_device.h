#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/fault_plan.h"
#include "sim/rg40_device.h"
#include "sim/sim_event.h"
#include "sim/sim_scenario.h"

// The HM21 heat calculator as the program sees it on its line. A request is
// FF FF, address, function (03 read, 10 write), register and quantity (high
// byte first), for a write a byte count and the data, then the CRC of all
// after the lead-in, low byte first. A frame with a bad CRC or for another
// address gets no answer. Answers are address, function, byte count, data and
// CRC; a write is acknowledged with a byte count of 0; an exception answer
// carries function | 0x80 and the code.
//
// Registers: 3FF9 model, 3FF7 settings block select, 3FF8 settings block
// read, 3FF2 verification mode (2 start, 3 end; the start records an archive
// entry for its day and hour), 3FFD data type select (0..5 values, 4 current,
// 6 properties), 3FFF group write, 3FFC active group read, 3FFB archive date,
// 3FFE data read over the written group.

namespace lumbra {

struct SimDescriptor {
    uint32_t m_Code = 0;
    uint16_t m_Width = 0;
};

class CHm21Device {
  public:
    // pStand may be null: values then stand for the first test points.
    CHm21Device(const CScenario& scenario, const CRg40Device* pStand);

    // Takes bytes from the line; returns what the calculator did with them.
    SimEvents Feed(const uint8_t* pData, std::size_t nCount);

    int SelectedType() const { return m_nSelectedType; }
    bool InVerification() const { return m_bVerification; }
    int SettingsBlock() const { return m_nSettingsBlock; }
    const std::vector<SimDescriptor>& WrittenGroup() const { return m_Group; }
    const std::array<uint8_t, 1024>& Settings() const { return m_Settings; }
    const std::array<uint8_t, 4>& ArchiveDate() const { return m_Date; }

    static constexpr uint32_t kCodeTag = 0x00010000;  // upper code bits of element descriptors

  private:
    enum class Scan { kGood, kBadCrc, kIncomplete, kUnknownFunction };
    Scan ScanAt(std::size_t nStart, std::size_t& nLength) const;
    void TakeFrame(const uint8_t* pFrame, std::size_t nLength, SimEvents& events);
    std::vector<uint8_t> Answer(const uint8_t* pFrame);
    std::vector<uint8_t> AnswerRead(uint16_t reg);
    std::vector<uint8_t> AnswerWrite(uint16_t reg, const uint8_t* pData, std::size_t n);
    std::vector<uint8_t> AnswerData();
    void AppendProperty(const SimDescriptor& d, std::vector<uint8_t>& out) const;
    void AppendValue(const SimDescriptor& d, std::vector<uint8_t>& out) const;
    int PointOf(int nSlot) const;
    bool ArchiveFound() const;
    bool IsProbeGroup() const;
    const char* DataReadKind() const;

    std::vector<uint8_t> Frame(uint8_t function, const std::vector<uint8_t>& body) const;
    std::vector<uint8_t> Data(uint8_t function, const std::vector<uint8_t>& data) const;
    std::vector<uint8_t> Exception(uint8_t function, uint8_t code) const;

    const CScenario m_Scenario;
    const CRg40Device* m_pStand;
    CFaultPlan m_Faults;
    std::vector<uint8_t> m_Pending;
    std::array<bool, kSimSlotCount> m_bActive{};
    std::array<uint8_t, 1024> m_Settings{};
    int m_nSettingsBlock = 0;
    int m_nSelectedType = 0;
    std::vector<SimDescriptor> m_Group;
    bool m_bVerification = false;
    std::array<uint8_t, 4> m_Date{};
    bool m_bDateWritten = false;
    std::map<uint32_t, int> m_Archive;  // day, month, year, hour -> test point
};

}  // namespace lumbra
