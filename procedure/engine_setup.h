#pragma once

#include <string>

// What the engine is told before a run, in one value: the front ends (the
// control pane, lumbra-cli, the benchmarks, the tests) fill an EngineSetup
// and apply it, and never write the engine's fields themselves.

namespace lumbra {

class CPoverka;

// A frame is sent at most this many times when its answers are missing, and
// this many negative answers in a row end the exchange.
inline constexpr int kRetryLimit = 5;

// The countdowns of a run: the pulses of an archive operation run for 130 s,
// the currents of a current-value operation settle for 8 s.
inline constexpr int kArchiveCountdownSeconds = 130;
inline constexpr int kCurrentCountdownSeconds = 8;

struct EngineSetup {
    // The ports of the two devices (1-based numbers, mapped to device paths
    // by the port map); the names and line speeds are fixed per device.
    int m_nPortHM21 = 0;
    int m_nPortRG40 = 0;
    // The calculator's network address; its low byte is sent.
    int m_nNetAddress = 0;
    // Shorter only against simulated devices: a real calculator needs them whole.
    int m_nArchiveSeconds = kArchiveCountdownSeconds;
    int m_nCurrentSeconds = kCurrentCountdownSeconds;
    // 0 acceptance protocol ("ОТК"), 1 verification protocol ("Поверитель").
    int m_nReportMode = 0;
    // Where the protocol of a run is written; empty: the temporary protocol
    // file of the module directory.
    std::string m_ReportPath;
};

// The countdowns of runs on simulated devices from the one number the front
// ends take (--countdown-seconds): the archive countdown nSeconds, the
// current-value one at most that (and never longer than its own 8 s).
void SetShortCountdowns(EngineSetup& setup, int nSeconds);

// Applies the set-up, with the repeat limit kRetryLimit, to an engine that is
// not running: 1; 0, changing nothing, while a run goes on.
int ApplyEngineSetup(CPoverka& engine, const EngineSetup& setup);

}  // namespace lumbra
