#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "procedure/engine_host.h"
#include "procedure/engine_setup.h"
#include "procedure/poverka.h"
#include "tests/sim/sim_process.h"

// A bench of simulated devices for whole runs: lumbra-sim on two lines that
// the engine reaches through links in a folder of the bench's own (DIR/HM21
// and DIR/RG40), so that a simulator started again after one that vanished is
// on the same lines. Engines made here have the countdowns at 0 and a short
// answer time-out.

namespace lumbra::test {

// The set-up of an engine on simulated lines at the two ports: the
// simulator's default address (0), countdowns 0, the protocol to reportPath.
inline EngineSetup SimEngineSetup(int nPortHM21, int nPortRG40, const std::string& reportPath) {
    EngineSetup setup;
    setup.m_nPortHM21 = nPortHM21;
    setup.m_nPortRG40 = nPortRG40;
    setup.m_nNetAddress = 0;
    setup.m_nArchiveSeconds = 0;
    setup.m_nCurrentSeconds = 0;
    setup.m_ReportPath = reportPath;
    return setup;
}

class CSimBench {
  public:
    static constexpr int kPortHM21 = 31;
    static constexpr int kPortRG40 = 32;

    // Makes a fresh folder in /tmp for the links, the scenario, the
    // simulator's trace and the protocol; it goes with the bench.
    CSimBench();
    ~CSimBench();
    CSimBench(const CSimBench&) = delete;
    CSimBench& operator=(const CSimBench&) = delete;

    // Stops a running simulator, then starts one with the scenario (JSON
    // text; empty: a healthy model-3 calculator) on the same link paths,
    // with a fresh trace. False when it did not come up.
    bool StartSim(const std::string& scenario);
    // Ends the simulator (SIGTERM, then SIGKILL); no-op when none runs.
    void StopSim();

    // An engine on the bench's lines: retry limit 5, the simulator's default
    // address (0), countdowns 0, no settling time after a group read, the
    // answer time-out given, the protocol to ReportPath(). The host must outlive it.
    std::unique_ptr<CPoverka> MakeEngine(IEngineHost& host, uint32_t nAnswerTimeoutMs) const;

    const std::string& Dir() const { return m_Dir; }
    std::string ReportPath() const { return m_Dir + "/TempReport.tmp"; }
    std::string TracePath() const { return m_Dir + "/trace.txt"; }
    // The simulator's trace as it stands.
    std::string Trace() const;

  private:
    std::string m_Dir;
    std::unique_ptr<CSimProcess> m_pSim;
};

}  // namespace lumbra::test
