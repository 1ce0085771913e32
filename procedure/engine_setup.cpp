/*
 * Carries the values of an EngineSetup into the engine through its setters, after checking once
 * that no run is going on.
 */
#include "procedure/engine_setup.h"

#include <algorithm>

#include "procedure/poverka.h"

namespace lumbra {

void SetShortCountdowns(EngineSetup& setup, int nSeconds) {
    setup.m_nArchiveSeconds = nSeconds;
    // 130 gives countdowns of 130 and 8 seconds; 3 gives 3 and 3.
    setup.m_nCurrentSeconds = std::min(nSeconds, kCurrentCountdownSeconds);
}

int ApplyEngineSetup(CPoverka& engine, const EngineSetup& setup) {
    if (engine.m_bRunning.load() != 0) {
        return 0;
    }
    engine.SetPortHM21(setup.m_nPortHM21);
    engine.SetPortRG40(setup.m_nPortRG40);
    engine.m_Port.SetRetryLimit(kRetryLimit);
    engine.SetNetAddress(setup.m_nNetAddress);
    engine.SetCountdownSeconds(setup.m_nArchiveSeconds, setup.m_nCurrentSeconds);
    engine.SetReportMode(setup.m_nReportMode);
    engine.SetReportPath(setup.m_ReportPath);
    return 1;
}

}  // namespace lumbra
