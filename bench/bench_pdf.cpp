// Time to export one protocol to PDF (lumbra --export-pdf), needs no display:
//  - cold: a fresh process per export, from its spawn to its exit (the
//    program's start, the browser engine's start with its helper process,
//    the load, the layout and the atomic write); the first of them may meet
//    the system's file caches cold, the others find them warm;
//  - warm: further exports in one process whose browser engine is already
//    running (ExportProtocolPdf called again).
//
// Usage: bench_pdf PATH-TO-lumbra [exports]   (default 5)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/documents/protocol_files.h"
#include "ui/lumbra_app.h"
#include "ui/report_pdf.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) {
        sum += m;
    }
    std::printf("%-28s n=%zu  min %.0f ms  median %.0f ms  mean %.0f ms  max %.0f ms\n", what,
                ms.size(), ms.front(), ms[ms.size() / 2], sum / ms.size(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pdf PATH-TO-lumbra [exports]\n");
        return 64;
    }
    const std::string program = argv[1];
    const int nExports = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    char dirPattern[] = "/tmp/lumbra-bench-pdf-XXXXXX";
    const std::string dir = mkdtemp(dirPattern);
    const std::string input = dir + "/protocol.htm";
    lumbra::test::WriteFile(input, lumbra::test::Protocol(0, "40512", "Иванов"));

    std::vector<double> cold;
    for (int i = 0; i < nExports; ++i) {
        const std::string output = dir + "/cold" + std::to_string(i) + ".pdf";
        std::vector<std::string> args = {program, "--export-pdf", input, output};
        std::vector<char*> argvChild;
        for (std::string& a : args) {
            argvChild.push_back(a.data());
        }
        argvChild.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto started = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argvChild.data(), environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        cold.push_back(Ms(Clock::now() - started));
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "export %d failed\n", i);
            return 1;
        }
    }
    std::printf("first fresh process: %.0f ms\n", cold.front());
    Report("cold (fresh process)", cold);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    lumbra::CLumbraApp::PrepareProcess();
    QApplication application(argc, argv);
    std::vector<double> warm;
    double first = 0;
    for (int i = 0; i <= nExports; ++i) {
        std::string error;
        const auto started = Clock::now();
        if (!lumbra::ExportProtocolPdf(input, dir + "/warm" + std::to_string(i) + ".pdf", error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        (i == 0 ? first : warm.emplace_back()) = Ms(Clock::now() - started);
    }
    std::printf("in-process, first export (engine start included): %.0f ms\n", first);
    Report("warm (engine running)", warm);
    return 0;
}
