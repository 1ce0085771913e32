#pragma once

#include <string>
#include <vector>

#include "sim/sim_scenario.h"
#include "sim/sim_server.h"

// The command line of lumbra-sim.

namespace lumbra {

struct SimOptions {
    std::string m_ScenarioPath;
    int m_nModel = -1;    // -1: from the scenario (default 3)
    int m_nAddress = -1;  // -1: from the scenario (default 0)
    SimServeOptions m_Serve;
    bool m_bHelp = false;
    bool m_bVersion = false;
};

// Parses the arguments after the program name. 1 on success; 0 with a
// one-line reason.
int ParseSimOptions(const std::vector<std::string>& args, SimOptions& options,
                    std::string& errorText);

// The scenario the options describe: the file (if any), then --model and
// --address on top. 1 or 0 with the reason.
int LoadSimScenario(const SimOptions& options, CScenario& scenario, std::string& errorText);

// The text of --help: options, output lines, trace and scenario format.
const char* SimHelpText();

}  // namespace lumbra
