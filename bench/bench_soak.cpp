// Soak: many consecutive whole runs of one engine against one lumbra-sim,
// with faults scattered at random over the session and stops pressed at
// random moments. Prints the seed, the open file descriptors, threads and
// resident memory of this process before the first run, after it, and after
// the last run, and how the runs ended. The goal is flat: what the first run
// leaves behind (the open port and its two threads, the first allocations)
// stays, and nothing grows with the number of runs.
//
// Usage: bench_soak [runs] [seed]   (default 200 runs and a seed from the clock)

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_host.h"
#include "platform/message_sink.h"
#include "procedure/poverka.h"
#include "record/run_recorder.h"
#include "tests/procedure/sim_bench.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAnswerMs = 500;

struct Usage {
    int m_nFds = 0;
    int m_nThreads = 0;
    long m_nRssKb = 0;
};

// Measured a moment after a run has ended, so that its worker thread, which
// reports the end just before it returns, has gone.
Usage Measure() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Usage u;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                ++u.m_nFds;
            }
        }
        closedir(d);
        --u.m_nFds;  // the directory's own descriptor
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            u.m_nThreads = std::atoi(line.c_str() + 8);
        } else if (line.rfind("VmRSS:", 0) == 0) {
            u.m_nRssKb = std::atol(line.c_str() + 6);
        }
    }
    return u;
}

void Print(const char* when, const Usage& u) {
    std::printf("  %-22s fds %3d  threads %2d  RSS %6ld kB\n", when, u.m_nFds, u.m_nThreads,
                u.m_nRssKb);
}

// Requests of each kind in one model-3 run without faults, so that faults
// placed at random positions of a kind's count spread over the session.
struct Kind {
    const char* m_pDevice;
    const char* m_pRequest;
    int m_nPerRun;
};
const Kind kKinds[] = {
    {"HM21", "model", 1},
    {"HM21", "settingsBlock", 8},
    {"HM21", "settingsRead", 8},
    {"HM21", "poverka", 4},
    {"HM21", "selectType", 4},
    {"HM21", "writeGroup", 6},
    {"HM21", "readGroup", 2},
    {"HM21", "writeDate", 4},
    {"HM21", "readProbe", 2},
    {"HM21", "readProps", 2},
    {"HM21", "readValues", 4},
    {"RG40", "W", 10},
    {"RG40", "P", 2},
    {"RG40", "C", 2},
};

// About one fault in two runs, of every kind the simulator has but vanish
// (the soak keeps one simulator).
std::string RandomScenario(int nRuns, std::mt19937& random) {
    std::ostringstream json;
    json << R"({"faults": [)";
    const int faults = nRuns / 2;
    for (int i = 0; i < faults; ++i) {
        const Kind& k = kKinds[random() % std::size(kKinds)];
        const bool bStand = std::string(k.m_pDevice) == "RG40";
        int nth = 1 + static_cast<int>(random() % static_cast<unsigned>(nRuns * k.m_nPerRun));
        json << (i > 0 ? ", " : "") << R"({"device": ")" << k.m_pDevice << R"(", "request": ")"
             << k.m_pRequest << R"(", "nth": )" << nth << ", ";
        switch (random() % 5) {
            case 0:
                json << R"("count": )" << 1 + random() % 5 << R"(, "action": "noAnswer")";
                break;
            case 1:
                json << R"("count": )" << 1 + random() % 5 << ", "
                     << (bStand ? R"("action": "negative")" : R"("action": "badCrc")");
                break;
            case 2:
                json << R"("action": "split", "pauseMs": 100)";
                break;
            case 3:
                json << R"("action": "delay", "pauseMs": )"
                     << (random() % 2 == 0 ? kAnswerMs * 3 / 2 : kAnswerMs * 11 / 2);
                break;
            default:
                if (bStand) {
                    json << R"("action": "negative")";
                } else {
                    json << R"("action": "exception", "code": )" << 2 + random() % 5;
                }
                break;
        }
        json << "}";
    }
    json << "]}";
    return json.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : static_cast<unsigned>(Clock::now().time_since_epoch().count());
    std::printf("soak: %d whole runs, seed %u (bench_soak %d %u repeats it)\n", runs, seed, runs,
                seed);
    std::mt19937 random(seed);

    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    // The headless runner's host, its progress thrown away.
    std::FILE* pNull = std::fopen("/dev/null", "w");
    CCliHost host(pNull, "4711", "X");
    int passed = 0, negative = 0, failed = 0, stopped = 0, boxes = 0;
    Usage before, afterFirst, afterLast;
    const auto start = Clock::now();
    {
        test::CSimBench bench;
        if (!bench.StartSim(RandomScenario(runs, random))) {
            std::fprintf(stderr, "lumbra-sim did not start\n");
            return 1;
        }
        // Every run keeps its record and frame trace, as in both programs:
        // the trace's file and writer thread come and go with each run.
        CRunRecorder runRecorder;
        auto pEngine = bench.MakeEngine(host, kAnswerMs);
        pEngine->SetRunObserver(&runRecorder);
        before = Measure();
        for (int run = 1; run <= runs; ++run) {
            recorder.Clear();
            pEngine->StartVerification();
            // One run in five is stopped at a random moment of its first
            // three seconds (unless it has ended by then).
            if (random() % 5 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3000));
                if (!pEngine->WaitForRunEnd(0)) {
                    pEngine->RequestStop();
                }
            }
            pEngine->WaitForRunEnd(kInfinite);
            boxes += static_cast<int>(recorder.Messages().size());
            if (pEngine->LastResult() != 0) {
                ++passed;
            } else if (pEngine->m_bReportGenerated.load() != 0) {
                ++negative;
            } else if (pEngine->m_bStopRequested.load() != 0) {
                ++stopped;  // ended with the forced-exit text
            } else {
                ++failed;
            }
            if (run == 1) {
                afterFirst = Measure();
            }
            if (run % 50 == 0) {
                Usage u = Measure();
                std::printf("  after run %3d: fds %d, threads %d, RSS %ld kB\n", run, u.m_nFds,
                            u.m_nThreads, u.m_nRssKb);
                std::fflush(stdout);
            }
        }
        afterLast = Measure();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Usage finally = Measure();
    std::fclose(pNull);

    std::printf("resources of this process:\n");
    Print("before the first run", before);
    Print("after the first run", afterFirst);
    Print("after the last run", afterLast);
    Print("engine and sim gone", finally);
    std::printf(
        "runs: %d passed, %d with a negative verdict, %d failed, %d stopped; %d boxes; "
        "%.1f s (%.2f s a run)\n",
        passed, negative, failed, stopped, boxes, seconds, seconds / runs);
    const bool bFlat =
        afterLast.m_nFds == afterFirst.m_nFds && afterLast.m_nThreads == afterFirst.m_nThreads;
    std::printf("descriptors and threads %s from the first run to the last; RSS %+ld kB\n",
                bFlat ? "flat" : "NOT flat", afterLast.m_nRssKb - afterFirst.m_nRssKb);
    return bFlat ? 0 : 1;
}
