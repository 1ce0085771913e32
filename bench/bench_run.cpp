// A verification against lumbra-sim pacing its bytes at the line's baud rate
// (11 bits a byte), as a real line would. Prints:
//  - the time of the twelve archive-read exchanges against the physical limit
//    (every request and answer byte at 11 bits at 9600 baud, plus the 20 ms
//    quiet interval that ends each answer), median of several reads;
//  - the CPU time of this process for a whole run, against its wall time.
//
// Usage: bench_run [reads] [countdown-seconds]   (default 20 and 10)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "procedure/poverka.h"
#include "tests/sim/sim_process.h"

namespace {

using namespace lumbra;

class CQuietHost : public IEngineHost {
  public:
    void SetStatusText(std::string_view) override {}
    void SetStatusColour(StatusColour) override {}
    void SetLinkStatus(std::string_view) override {}
    void SetButtonText(std::string_view) override {}
    void EnablePortLists(bool) override {}
    std::string PriborNoText() override { return "1"; }
    std::string FamilyText() override { return "X"; }
    void ShowLocation(const std::string&) override {}
    void SetOutOfTolCaption(std::string_view) override {}
    void SetOutOfTolText(std::string_view) override {}
    void ShowOutOfTol() override {}
    void HideOutOfTol() override {}
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Bytes of the last n HM21 requests (RX) and answers (TX) in the trace.
std::size_t LastHm21Bytes(const std::string& tracePath, int n) {
    std::ifstream in(tracePath);
    std::vector<std::size_t> rx, tx;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, device, what, hex;
        words >> time >> device >> what;
        if (device != "HM21" || (what != "RX" && what != "TX")) {
            continue;
        }
        std::size_t bytes = 0;
        while (words >> hex && hex != "|") {
            ++bytes;
        }
        (what == "RX" ? rx : tx).push_back(bytes);
    }
    std::size_t total = 0;
    for (int i = 0; i < n && i < static_cast<int>(rx.size()); ++i) {
        total += rx[rx.size() - 1 - i];
    }
    for (int i = 0; i < n && i < static_cast<int>(tx.size()); ++i) {
        total += tx[tx.size() - 1 - i];
    }
    return total;
}

// The simulator's two lines as ports 1 and 2, its default address 0, and the
// countdowns given.
void Setup(CPoverka& engine, const test::CSimProcess& sim, int nCountdownSeconds = 0) {
    PortMap().SetDevicePath(1, sim.Hm21Path());
    PortMap().SetDevicePath(2, sim.Rg40Path());
    EngineSetup setup;
    setup.m_nPortHM21 = 1;
    setup.m_nPortRG40 = 2;
    setup.m_nNetAddress = 0;  // the simulator's default address
    SetShortCountdowns(setup, nCountdownSeconds);
    setup.m_ReportPath = "/tmp/lumbra-bench-report-" + std::to_string(getpid()) + ".htm";
    ApplyEngineSetup(engine, setup);
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 20;
    const int countdown = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string trace = "/tmp/lumbra-bench-trace-" + std::to_string(getpid()) + ".txt";
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    CQuietHost host;

    // The twelve archive reads, on this thread, after a verification start.
    double ratio = 0;
    {
        test::CSimProcess sim({"--pace", "--trace", trace});
        if (!sim.Ready()) {
            std::fprintf(stderr, "lumbra-sim did not start\n");
            return 1;
        }
        CPoverka engine(host);
        Setup(engine, sim);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        engine.m_Hm21.SetArchDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                                  local.tm_hour);
        if (!engine.TalkToHM21([&] {
                return engine.m_Hm21.BuildPoverka(kPoverkaStart, engine.m_Hm21.m_ArchDate, 0, 0);
            })) {
            std::fprintf(stderr, "verification start failed\n");
            return 1;
        }
        std::vector<double> times;
        for (int i = 0; i < reads; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            int ok = engine.ReadArchiveValues();
            auto t1 = std::chrono::steady_clock::now();
            if (!ok) {
                std::fprintf(stderr, "archive read failed\n");
                return 1;
            }
            times.push_back(Seconds(t1 - t0));
        }
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        std::size_t bytes = LastHm21Bytes(trace, 12);
        double limit = bytes * 11.0 / 9600.0 + 12 * 0.020;
        ratio = median / limit;
        std::printf("archive read (12 exchanges), paced at 9600 baud:\n");
        std::printf("  bytes on the line:     %zu (requests and answers)\n", bytes);
        std::printf("  physical limit:        %.1f ms\n", limit * 1000);
        std::printf("  measured (median/%d):  %.1f ms  (min %.1f, max %.1f)\n", reads,
                    median * 1000, times.front() * 1000, times.back() * 1000);
        std::printf("  ratio to the limit:    %.3f\n", ratio);
        // The group read is followed by a fixed wait that gives the calculator
        // time to take the group in; it belongs to the protocol, not the line.
        double settle = CHM21Protocol::kGroupSettleMs / 1000.0;
        std::printf("  limit with the %.0f ms group settle: %.1f ms, ratio %.3f\n", settle * 1000,
                    (limit + settle) * 1000, median / (limit + settle));
    }
    if (std::getenv("LUMBRA_BENCH_KEEP_TRACE") == nullptr) {
        std::remove(trace.c_str());
    }

    // A whole run with a shortened countdown.
    {
        test::CSimProcess sim({"--pace"});
        CPoverka engine(host);
        Setup(engine, sim, countdown);
        double c0 = CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        engine.StartVerification();
        engine.WaitForRunEnd(kInfinite);
        double wall = Seconds(std::chrono::steady_clock::now() - t0);
        double cpu = CpuSeconds() - c0;
        std::remove(engine.ReportPath().c_str());
        std::printf("whole run, model 3, countdowns %d s, paced:\n", countdown);
        std::printf("  result %d, wall %.2f s, CPU %.3f s = %.2f %% of the wall time\n",
                    engine.LastResult(), wall, cpu, 100.0 * cpu / wall);
        std::printf("  CPU outside the countdowns: %.1f ms for %.2f s of exchanges\n", cpu * 1000,
                    wall - 2 * countdown);
    }
    return 0;
}
