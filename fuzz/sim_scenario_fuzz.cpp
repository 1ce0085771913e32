// Fuzz target: the simulator's scenario reader, over arbitrary bytes as the
// text of a scenario file.
//
// Rules beyond "no crash": a refused scenario names its reason and leaves the
// scenario as it was; an accepted one holds only values in the ranges the
// reader promises (active slots sorted, unique and real; faults of a known
// device with counts and times in range). An accepted scenario then serves
// the requests of a whole read on the simulated calculator, so that what it
// sets reaches the device's answers: each answer goes to the scenario's
// address and carries a good CRC unless the scenario corrupts CRCs.

#include <algorithm>
#include <string>
#include <vector>

#include "calculator/hm21_protocol.h"
#include "fuzz/fuzz_input.h"
#include "platform/message_sink.h"
#include "sim/hm21_device.h"
#include "sim/rg40_device.h"
#include "sim/sim_crc.h"
#include "sim/sim_elements.h"
#include "sim/sim_scenario.h"

namespace lumbra::fuzz {
namespace {

void CheckRanges(const CScenario& s) {
    FUZZ_CHECK(s.m_nModel >= 0 && s.m_nModel <= 255);
    FUZZ_CHECK(s.m_nAddress >= 0 && s.m_nAddress <= 255);
    FUZZ_CHECK(s.m_nPropFormat >= 0 && s.m_nPropFormat <= 255);
    FUZZ_CHECK(s.AdditionalInput() >= 0 && s.AdditionalInput() <= 255);
    for (const std::vector<int>& slots : {s.m_Active, s.ActiveSlots()}) {
        FUZZ_CHECK(std::is_sorted(slots.begin(), slots.end()));
        FUZZ_CHECK(std::adjacent_find(slots.begin(), slots.end()) == slots.end());
        for (int slot : slots) {
            FUZZ_CHECK(slot >= 0 && slot < kSimSlotCount);
        }
    }
    for (const SimOverride& o : s.m_Overrides) {
        FUZZ_CHECK(o.m_nCode >= -1 && o.m_nCode <= 255);
    }
    for (const SimFault& f : s.m_Faults) {
        FUZZ_CHECK(f.m_Device == "HM21" || f.m_Device == "RG40");
        const auto& kinds = SimRequestKinds(f.m_Device);
        FUZZ_CHECK(std::find(kinds.begin(), kinds.end(), f.m_Request) != kinds.end());
        FUZZ_CHECK(f.m_nFirst >= 1);
        FUZZ_CHECK(f.m_nCount == -1 || f.m_nCount >= 1);
        FUZZ_CHECK(f.m_nCode >= 0 && f.m_nCode <= 255);
        FUZZ_CHECK(f.m_nPauseMs >= 0 && f.m_nPauseMs <= 60000);
        FUZZ_CHECK(f.m_nSplitAt >= 0 && f.m_nSplitAt <= 1024);
    }
}

// The requests of a whole read, as the program builds them: model, the eight
// settings blocks, the start of the verification, the properties and an
// archive read of the scenario's active group, a current-value read, the end.
std::vector<CommandFrame> WholeRead(const CScenario& s) {
    CHM21Protocol p;
    p.m_NetAddress = static_cast<uint8_t>(s.m_nAddress);
    const uint8_t date[4] = {1, 3, 6, 12};
    std::vector<ElementDescriptor> group;
    for (int slot : s.ActiveSlots()) {
        const SimElement& e = SimElementAt(slot);
        group.push_back({CHm21Device::kCodeTag | e.m_Type, e.m_Width});
    }
    std::vector<CommandFrame> frames;
    auto add = [&](int nBuilt) {
        FUZZ_CHECK(nBuilt == 1);
        frames.push_back(p.m_Commands.GetAt(p.m_Commands.GetSize() - 1));
    };
    add(p.BuildReadModel());
    for (int i = 0; i < kSettingsBlocks; ++i) {
        add(p.BuildSettingsBlock(i));
        add(p.BuildReadSettings());
    }
    add(p.BuildPoverka(2, date, 0, 0));
    add(p.BuildFormatProbe());
    add(p.BuildReadProps());
    add(p.BuildSelectType(kDataTypeProps));
    add(p.BuildPropGroup());
    add(p.BuildReadProps());
    for (int type : {0, kDataTypeCurrent}) {
        add(p.BuildSelectType(type));
        add(p.BuildWriteDate(date));
        add(p.BuildReadGroup());
        add(p.BuildWriteGroup(group.data(), static_cast<int>(group.size())));
        add(p.BuildReadType(type));
    }
    add(p.BuildPoverka(3, date, 30, 0));
    return frames;
}

void Serve(const CScenario& s) {
    const bool bCrcFault = std::any_of(s.m_Faults.begin(), s.m_Faults.end(), [](const SimFault& f) {
        return f.m_Action == SimAction::kBadCrc;
    });
    CRg40Device stand(s);
    CHm21Device calculator(s, &stand);
    for (const CommandFrame& frame : WholeRead(s)) {
        for (const SimEvent& e : calculator.Feed(frame.m_Data, frame.m_Length)) {
            if (e.m_Kind != SimEvent::Kind::kAnswer) {
                continue;
            }
            const std::vector<uint8_t>& a = e.m_Bytes;
            FUZZ_CHECK(a.size() >= 5);
            FUZZ_CHECK(a[0] == s.m_nAddress);
            const uint16_t crc = static_cast<uint16_t>(a[a.size() - 2] | (a[a.size() - 1] << 8));
            FUZZ_CHECK(bCrcFault || SimCrc16(a.data(), a.size() - 2) == crc);
        }
    }
}

}  // namespace
}  // namespace lumbra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    using namespace lumbra;
    using namespace lumbra::fuzz;
    static CMessageRecorder recorder;
    static CScopedMessageSink installed(recorder);
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    CScenario scenario;
    scenario.m_nModel = 77;  // no default: a refused text must leave it
    std::string error;
    if (scenario.Parse(text, error) == 0) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(scenario.m_nModel == 77);
        return 0;
    }
    CheckRanges(scenario);
    Serve(scenario);
    recorder.Clear();
    return 0;
}
