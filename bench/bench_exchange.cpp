// One exchange round trip over a pseudo-terminal, with a device (a child
// process) that answers each request at once. Prints medians of:
//  - wall time per exchange beyond the 20 ms quiet interval that ends a block,
//  - CPU time of this process per exchange,
//  - heap allocations per exchange in steady state (in every thread),
// first bare, then with a run recorder on the line (the frame trace written
// by its own thread), and the CPU time an open, idle port uses per second.
//
// Usage: bench_exchange [exchanges]   (default 200)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "comm/exchange.h"
#include "platform/port_map.h"
#include "record/run_recorder.h"
#include "tests/support/pty_peer.h"

namespace {

std::atomic<long> g_Allocations{0};

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The device: answers every request (it arrives in one write) at once with a
// model answer.
[[noreturn]] void ServeDevice(lumbra::test::CPtyPeer& pty) {
    const lumbra::test::Bytes answer = lumbra::test::WithCrc(
        {0x01, 0x03, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0});
    for (;;) {
        if (!pty.Read(1000, 0).empty()) {
            pty.Write(answer);
        }
    }
}

}  // namespace

void* operator new(std::size_t n) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    using namespace lumbra;
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 200;

    test::CPtyPeer pty;
    pid_t child = fork();
    if (child == 0) {
        ServeDevice(pty);
    }

    PortMap().SetDevicePath(1, pty.SlavePath());
    CComPort port;
    port.SetPortNumber(1);
    port.SetBaudRate(9600);
    port.SetRetryLimit(5);
    if (port.Open() == kInvalidHandle) {
        std::fprintf(stderr, "cannot open %s\n", pty.SlavePath().c_str());
        kill(child, SIGKILL);
        return 1;
    }

    CommandArray source;
    CommandFrame frame;
    const uint8_t request[] = {0xFF, 0xFF, 0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00, 0x99, 0xEF};
    std::copy(std::begin(request), std::end(request), frame.m_Data);
    frame.m_Length = sizeof request;
    source.Add(frame);

    CExchange exchange;
    exchange.m_pCurPort = &port;
    exchange.m_DeviceKind = kDeviceHM21;
    exchange.SetSource(kDeviceHM21, &source);

    int failures = 0;
    auto measure = [&](const char* label) {
        // Warm-up: the list reaches its size, the threads their stacks.
        for (int i = 0; i < 5; ++i) {
            exchange.GetCommandArray(kDeviceHM21);
            exchange.Exchange();
        }
        std::vector<double> wall, cpu, allocs;
        for (int i = 0; i < exchanges; ++i) {
            long a0 = g_Allocations.load();
            double c0 = CpuSeconds();
            double w0 = WallSeconds();
            int ok = exchange.GetCommandArray(kDeviceHM21) && exchange.Exchange();
            double w1 = WallSeconds();
            double c1 = CpuSeconds();
            long a1 = g_Allocations.load();
            failures += ok ? 0 : 1;
            wall.push_back((w1 - w0) * 1000.0 - port.ReadIntervalMs());
            cpu.push_back((c1 - c0) * 1e6);
            allocs.push_back(static_cast<double>(a1 - a0));
        }
        std::printf("%s\n", label);
        std::printf("  wall per exchange beyond 20 ms:  %.3f ms (median)\n", Median(wall));
        std::printf("  CPU per exchange:                %.1f us (median)\n", Median(cpu));
        std::printf("  heap allocations per exchange:   %.0f (median), %.0f (max)\n",
                    Median(allocs), *std::max_element(allocs.begin(), allocs.end()));
    };

    measure("bare exchange");

    // The same with a run recorder on the line, as during a run: every frame
    // and block into its trace, written off the exchange's path.
    char folder[] = "/tmp/lumbra-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string protocol = std::string(folder) + "/TempReport.tmp";
    {
        CRunRecorder recorder;
        RunStart start;
        start.m_ReportPath = protocol;
        recorder.OnRunStart(start);
        exchange.SetLineObserver(&recorder);
        port.SetLineObserver(&recorder, kDeviceHM21);
        measure("recorded exchange");
        port.SetLineObserver(nullptr, kDeviceHM21);
        exchange.SetLineObserver(nullptr);
        recorder.OnRunEnd(RunResult::kFailed);
    }
    std::remove((std::string(folder) + "/TempReport.json").c_str());
    std::remove((std::string(folder) + "/TempReport.trace").c_str());
    rmdir(folder);

    // An open port whose threads wait for bytes that never come.
    kill(child, SIGSTOP);
    double c0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double idle = (CpuSeconds() - c0) / 3.0 * 1000.0;

    port.Close();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    std::printf("exchanges:                         %d each (%d failed)\n", exchanges, failures);
    std::printf("CPU per second, idle open port:    %.3f ms\n", idle);
    return failures == 0 ? 0 : 1;
}
