#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/build_info.h"
#include "platform/user_locale.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"

int main(int argc, char** argv) {
    using namespace lumbra;
    // The system's error texts in the user's language, numbers with a point.
    UseUserLocale();
    std::vector<std::string> args(argv + 1, argv + argc);
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(args, options, error)) {
        std::fprintf(stderr, "lumbra-sim: %s\n", error.c_str());
        return 2;
    }
    if (options.m_bHelp) {
        std::fputs(SimHelpText(), stdout);
        return 0;
    }
    if (options.m_bVersion) {
        std::fputs(VersionText("lumbra-sim").c_str(), stdout);
        return 0;
    }
    CScenario scenario;
    if (!LoadSimScenario(options, scenario, error)) {
        std::fprintf(stderr, "lumbra-sim: %s\n", error.c_str());
        return 2;
    }
    // The serving threads inherit the mask; only sigwait below sees these.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    CSimServer server(scenario);
    // A vanish is a kill: no clean-up, the lines hang up as the process goes.
    server.SetOnVanish([] { ::kill(::getpid(), SIGKILL); });
    if (!server.Start(options.m_Serve, error)) {
        std::fprintf(stderr, "lumbra-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("HM21 %s\nRG40 %s\n", server.Hm21Path().c_str(), server.Rg40Path().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    return 0;
}
