/*
 * Keeps a simulator process and the folder it works in together: the constructor fixes both port
 * paths, StartSim replaces the process behind them, and MakeEngine builds engines that talk to it.
 */
#include "tests/procedure/sim_bench.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/port_map.h"
#include "procedure/engine_setup.h"
#include "tests/support/temp_dir.h"

namespace lumbra::test {

CSimBench::CSimBench() {
    m_Dir = test::MakeTempDir("lumbra-bench");
    PortMap().SetDevicePath(kPortHM21, m_Dir + "/HM21");
    PortMap().SetDevicePath(kPortRG40, m_Dir + "/RG40");
}

CSimBench::~CSimBench() {
    // The simulator must end before the folder that holds its links and trace is removed.
    StopSim();
    if (!m_Dir.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_Dir, ignored);
    }
}

bool CSimBench::StartSim(const std::string& scenario) {
    StopSim();
    if (m_Dir.empty()) {
        return false;
    }
    std::vector<std::string> args = {"--link-dir", m_Dir, "--trace", TracePath()};
    if (!scenario.empty()) {
        // The unnamed stream closes at the end of this statement, so the scenario is complete on
        // disk before the simulator starts.
        std::ofstream(m_Dir + "/scenario.json") << scenario;
        args.push_back("--scenario");
        args.push_back(m_Dir + "/scenario.json");
    }
    m_pSim = std::make_unique<CSimProcess>(args);
    return m_pSim->Ready();
}

void CSimBench::StopSim() {
    m_pSim.reset();
}

std::unique_ptr<CPoverka> CSimBench::MakeEngine(IEngineHost& host,
                                                uint32_t nAnswerTimeoutMs) const {
    auto pEngine = std::make_unique<CPoverka>(host);
    ApplyEngineSetup(*pEngine, SimEngineSetup(kPortHM21, kPortRG40, ReportPath()));
    pEngine->SetAnswerTimeoutMs(nAnswerTimeoutMs);
    // The simulator needs no time to settle after a group read.
    pEngine->m_Hm21.SetGroupSettleMs(0);
    return pEngine;
}

// A trace file that cannot be opened gives an empty string.
std::string CSimBench::Trace() const {
    std::ifstream in(TracePath());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lumbra::test
