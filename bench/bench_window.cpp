// Figures of the desktop window (run it in a display, e.g. under
// tests/ui/with_display.sh):
//  - the time from starting the program to a usable window: the main window
//    shown, its report view loaded with "about:blank" and the event loop
//    turning; measured from the spawn of a fresh process (dynamic loading
//    included) and from main(), over several starts;
//  - the resident memory of the idle window: the program's own process and,
//    as proportional set size, with the browser engine's helper processes;
//  - the largest delay of the window's event loop during a whole run against
//    lumbra-sim pacing its bytes at the baud rate: a 5 ms timer that records
//    how late each of its ticks comes, from the press of the start button to
//    the protocol loaded in the view.
//
// Usage: bench_window [starts] [countdown-seconds]   (default 5 and 3)

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/port_map.h"
#include "settings/settings_store.h"
#include "tests/sim/sim_process.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/lumbra_app.h"
#include "ui/lumbra_view.h"
#include "ui/main_frame.h"

extern char** environ;

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the event loop until pred holds or nMs pass.
bool Spin(const std::function<bool()>& pred, int nMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > nMs) {
            return false;
        }
        QTest::qWait(1);
    }
    return true;
}

// Starts the program as main() does and waits until the window is usable.
bool StartUsable(std::unique_ptr<CLumbraApp>& pApp, const AppOptions& options = {}) {
    pApp = std::make_unique<CLumbraApp>(options);
    CMainFrame& frame = pApp->Frame();
    bool bLoaded = false;
    QObject::connect(frame.View(), &QWebEngineView::loadFinished, [&](bool) { bLoaded = true; });
    return QTest::qWaitForWindowExposed(&frame, 20000) && Spin([&] { return bLoaded; }, 20000);
}

long KiBField(const std::string& path, const char* field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return 0;
}

// The process and every descendant of it.
std::vector<int> ProcessTree(int root) {
    std::vector<int> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i) {
        DIR* pDir = opendir("/proc");
        while (dirent* pEntry = pDir != nullptr ? readdir(pDir) : nullptr) {
            const int pid = std::atoi(pEntry->d_name);
            if (pid <= 0) {
                continue;
            }
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            size_t close = text.rfind(')');
            int ppid = 0;
            if (close != std::string::npos) {
                std::istringstream rest(text.substr(close + 2));
                std::string state;
                rest >> state >> ppid;
            }
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string command;
            std::getline(comm, command);
            // The simulator is this benchmark's child, not the program's.
            if (ppid == tree[i] && command != "lumbra-sim") {
                tree.push_back(pid);
            }
        }
        if (pDir != nullptr) {
            closedir(pDir);
        }
    }
    return tree;
}

int ChildStart() {
    const auto started = Clock::now();
    CLumbraApp::PrepareProcess();
    int argc = 1;
    char name[] = "bench_window";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    std::unique_ptr<CLumbraApp> pApp;
    if (!StartUsable(pApp)) {
        return 1;
    }
    std::printf("usable %.1f\n", Ms(Clock::now() - started));
    std::fflush(stdout);
    pApp.reset();
    return 0;
}

// Spawns this program for one start; the wall time to "usable" and the
// child's own time from main().
bool TimeOneStart(const char* self, double& wallMs, double& mainMs) {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--start-once"), nullptr};
    const auto spawned = Clock::now();
    pid_t pid = -1;
    const bool bSpawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (bSpawned && read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    wallMs = Ms(Clock::now() - spawned);
    close(out[0]);
    int status = 0;
    if (bSpawned) {
        waitpid(pid, &status, 0);
    }
    return line.rfind("usable ", 0) == 0 && std::sscanf(line.c_str(), "usable %lf", &mainMs) == 1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--start-once") {
        return ChildStart();
    }
    const int nStarts = argc > 1 ? std::atoi(argv[1]) : 5;
    const int nCountdown = argc > 2 ? std::atoi(argv[2]) : 3;

    // A scratch settings folder: the user's own settings stay untouched.
    QTemporaryDir scratch;
    setenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (scratch.path() + "/data").toUtf8().constData(), 1);

    std::vector<double> wall, sinceMain;
    for (int i = 0; i < nStarts; ++i) {
        double w = 0, m = 0;
        if (!TimeOneStart(argv[0], w, m)) {
            std::fprintf(stderr, "bench_window: start %d failed\n", i + 1);
            return 1;
        }
        wall.push_back(w);
        sinceMain.push_back(m);
    }
    std::printf(
        "start to usable window, %d starts: median %.0f ms from spawn (first %.0f, "
        "max %.0f), median %.0f ms from main()\n",
        nStarts, Median(wall), wall.front(), *std::max_element(wall.begin(), wall.end()),
        Median(sinceMain));

    // The calculator answers only at the address the settings give the
    // program.
    const std::string netAddress = "1";
    test::CSimProcess sim({"--pace", "--address", netAddress});
    if (!sim.Ready()) {
        std::fprintf(stderr, "bench_window: lumbra-sim did not start\n");
        return 1;
    }
    CSettingsStore settings;
    settings.WritePortPath(1, sim.Hm21Path());
    settings.WritePortPath(2, sim.Rg40Path());
    settings.WriteString(kKeyNetNum, netAddress);
    settings.WriteString(kKeyPriborNo, "40512");

    CLumbraApp::PrepareProcess();
    QApplication application(argc, argv);
    AppOptions options;
    options.m_nCountdownSeconds = nCountdown;
    options.m_ReportPath = (scratch.path() + "/TempReport.tmp").toStdString();
    std::unique_ptr<CLumbraApp> pApp;
    if (!StartUsable(pApp, options)) {
        return 1;
    }
    CMainFrame& frame = pApp->Frame();
    QTest::qWait(2000);  // idle
    const long rssKiB = KiBField("/proc/self/status", "VmRSS:");
    long pssKiB = 0;
    const std::vector<int> tree = ProcessTree(getpid());
    for (int pid : tree) {
        pssKiB += KiBField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
    }
    std::printf(
        "idle window: resident %ld KiB in the program's process; %ld KiB proportional "
        "set size with %zu helper process(es) of the browser engine\n",
        rssKiB, pssKiB, tree.size() - 1);

    CPoverka& engine = frame.Pane()->Engine();
    std::vector<double> lateness;
    auto last = Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness.push_back(std::max(0.0, Ms(now - last) - 5.0));
        last = now;
    });
    bool bShown = false;
    QObject::connect(frame.View(), &QWebEngineView::loadFinished,
                     [&](bool) { bShown = frame.View()->Location() != "about:blank"; });
    const auto started = Clock::now();
    ticker.start(5);
    last = Clock::now();
    frame.findChild<QPushButton*>(ControlObjectName(kIdStartButton))->click();
    const bool bEnded =
        Spin([&] { return engine.m_bRunning.load() == 0 && bShown; }, 10 * 60 * 1000);
    ticker.stop();
    if (!bEnded || engine.LastResult() != 1) {
        std::fprintf(stderr, "bench_window: the run did not pass\n");
        return 1;
    }
    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "event loop during a whole run (%.1f s, %zu ticks of 5 ms): largest delay %.1f ms, "
        "99th percentile %.1f ms, median %.1f ms\n",
        Ms(Clock::now() - started) / 1000, sorted.size(), sorted.back(),
        sorted[sorted.size() * 99 / 100], sorted[sorted.size() / 2]);
    pApp.reset();
    return 0;
}
