// The statistics report over the register of a large archive (default
// 100 000 protocols, the archive of bench_register, kept between runs in its
// own work folder): the two streams of the values that the report of
// everything and of a month is drawn from, timed apart from the rendering
// of the HTML document with its charts; then one device's report. Each the
// median and the slowest of a few, with the document's size and the
// process's peak memory (getrusage's ru_maxrss), which the bounded charts
// keep near the register's.
//
// Usage: bench_report [count]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/generated_archive.h"
#include "register/protocol_register.h"
#include "stats/stats_report.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double PeakMb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

// Runs what nTimes and prints its median and slowest time after pWhat.
void Time(const char* pWhat, int nTimes, const std::function<void()>& what) {
    std::vector<double> times;
    for (int i = 0; i < nTimes; ++i) {
        const auto start = Clock::now();
        what();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-24s median %.1f ms, slowest %.1f ms\n", pWhat, times[times.size() / 2],
                times.back());
}

void Fail(const char* pWhat, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", pWhat, error.c_str());
    std::exit(2);
}

// The report of filter's matches: its streams, then its rendering.
void TimeReport(CProtocolRegister& reg, const char* pName, const RegisterFilter& filter) {
    StatisticsReportData data;
    const std::string streams = std::string("streams of ") + pName;
    Time(streams.c_str(), 3, [&] {
        std::string error;
        if (!CollectStatisticsReport(reg, filter, data, error)) {
            Fail("report", error);
        }
    });
    std::string html;
    const std::string rendering = std::string("rendering of ") + pName;
    Time(rendering.c_str(), 7, [&] { html = StatisticsReportHtml(data, filter); });
    std::printf("report of %s: %lld protocols, %zu characteristics, %zu KiB\n", pName,
                static_cast<long long>(data.m_Figures.m_Total.m_nProtocols),
                data.m_Figures.m_Characteristics.size(), html.size() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const int nCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string work = (fs::temp_directory_path() / "lumbra-bench-report").string();
    const std::string root = bench::KeptArchive(work, nCount);
    // The register is kept beside the archive: a rebuild with nothing
    // changed only looks at the files.
    std::string error;
    auto reg =
        CProtocolRegister::Open({SqlEngine::kSqlite, work + "/register.sqlite3"}, root, error);
    if (reg == nullptr) {
        Fail("bench_report", error);
    }
    RebuildCounts counts;
    auto start = Clock::now();
    if (!reg->Rebuild(counts, error)) {
        Fail("rebuild", error);
    }
    std::printf("register of %d protocols ready in %.1f s (%d indexed)\n",
                counts.m_nIndexed + counts.m_nUnchanged,
                std::chrono::duration<double>(Clock::now() - start).count(), counts.m_nIndexed);

    TimeReport(*reg, "everything", {});
    const int nFrom = 20240301;
    TimeReport(*reg, "a month", {.m_nFromDay = nFrom, .m_nToDay = nFrom + 30});

    // One device: serial 1 has the run record of the first protocol.
    const RegisterFilter device{.m_Serial = "1"};
    DeviceHistory history;
    Time("streams of a device", 5, [&] {
        if (!CollectDeviceHistory(*reg, device, history, error)) {
            Fail("device", error);
        }
    });
    std::string html;
    Time("rendering of a device", 7, [&] { html = DeviceReportHtml(history, device); });
    std::printf("report of a device: %zu protocols, %zu KiB\n", history.m_Protocols.size(),
                html.size() / 1024);
    std::printf("peak memory %.1f MB\n", PeakMb());
    return 0;
}
