// Fuzz target: the command lines of lumbra-cli and lumbra-sim.
//
// The input is an argument list in the form of /proc/<pid>/cmdline without
// the program name: arguments each ended by a zero byte (the last may lack
// it). Both parsers read the same list.
//
// Rules beyond "no crash": a refused line names its reason; an accepted one
// holds only values in the ranges the help promises; and the options an
// accepted line gave, written back as a command line, read back the same.

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "documents/field_filters.h"
#include "fuzz/fuzz_input.h"
#include "sim/sim_options.h"

namespace lumbra::fuzz {
namespace {

std::vector<std::string> Arguments(const uint8_t* pData, std::size_t nSize) {
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < nSize; ++i) {
        if (pData[i] == 0) {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(pData[i]));
        }
    }
    if (!arg.empty()) {
        args.push_back(std::move(arg));
    }
    return args;
}

void Put(std::vector<std::string>& args, const char* pOption,
         const std::optional<std::string>& value) {
    if (value) {
        args.push_back(pOption);
        args.push_back(*value);
    }
}

std::vector<std::string> CliArguments(const CliOptions& o) {
    std::vector<std::string> args = {"run"};
    Put(args, "--hm21", o.m_Hm21Device);
    Put(args, "--rg40", o.m_Rg40Device);
    Put(args, "--net", o.m_NetAddress);
    Put(args, "--serial", o.m_SerialNumber);
    Put(args, "--surname", o.m_Surname);
    if (o.m_nReportMode) {
        Put(args, "--mode", *o.m_nReportMode == 0 ? "otk" : "poverka");
    }
    if (o.m_nCountdownSeconds) {
        Put(args, "--countdown-seconds", std::to_string(*o.m_nCountdownSeconds));
    }
    Put(args, "--report", o.m_ReportPath);
    Put(args, "--record", o.m_RecordPath);
    Put(args, "--trace", o.m_TracePath);
    if (o.m_bJson) {
        args.push_back("--json");
    }
    return args;
}

bool SameCli(const CliOptions& a, const CliOptions& b) {
    return a.m_Hm21Device == b.m_Hm21Device && a.m_Rg40Device == b.m_Rg40Device &&
           a.m_NetAddress == b.m_NetAddress && a.m_SerialNumber == b.m_SerialNumber &&
           a.m_Surname == b.m_Surname && a.m_nReportMode == b.m_nReportMode &&
           a.m_nCountdownSeconds == b.m_nCountdownSeconds && a.m_ReportPath == b.m_ReportPath &&
           a.m_RecordPath == b.m_RecordPath && a.m_TracePath == b.m_TracePath &&
           a.m_bJson == b.m_bJson;
}

// Two of the protocol, the record and the trace never share a path.
bool DifferentFiles(const CliOptions& o) {
    auto same = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return a && b && *a == *b;
    };
    return !same(o.m_ReportPath, o.m_RecordPath) && !same(o.m_ReportPath, o.m_TracePath) &&
           !same(o.m_RecordPath, o.m_TracePath);
}

void CheckCli(const std::vector<std::string>& args) {
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, options, error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    if (options.m_bHelp || options.m_bVersion) {
        return;
    }
    if (options.m_bPorts) {
        // Every device named comes back as given; no option is taken for one
        // ("-" alone is no option).
        for (const std::string& path : options.m_PortPaths) {
            FUZZ_CHECK(path.size() < 2 || path[0] != '-');
        }
        return;
    }
    // The address and the serial number keep the pane's field rules: they
    // pass the field's filter unchanged (an empty address is 0).
    if (options.m_NetAddress) {
        const std::string& net = *options.m_NetAddress;
        FUZZ_CHECK(FilterNetNum(net) == net);
        FUZZ_CHECK(NetNumValue(net) >= 0 && NetNumValue(net) <= 255);
    }
    if (options.m_SerialNumber) {
        FUZZ_CHECK(FilterPriborNo(*options.m_SerialNumber) == *options.m_SerialNumber);
    }
    if (options.m_nReportMode) {
        FUZZ_CHECK(*options.m_nReportMode == 0 || *options.m_nReportMode == 1);
    }
    if (options.m_nCountdownSeconds) {
        FUZZ_CHECK(*options.m_nCountdownSeconds >= 0);
    }
    FUZZ_CHECK(DifferentFiles(options));
    CliOptions again;
    FUZZ_CHECK(ParseCliOptions(CliArguments(options), again, error));
    FUZZ_CHECK(!again.m_bHelp && SameCli(options, again));
}

std::vector<std::string> SimArguments(const SimOptions& o) {
    std::vector<std::string> args;
    if (o.m_bHelp) {
        args.push_back("--help");
    }
    if (o.m_bVersion) {
        args.push_back("--version");
    }
    if (o.m_Serve.m_bPace) {
        args.push_back("--pace");
    }
    auto put = [&](const char* pOption, const std::string& value) {
        args.push_back(pOption);
        args.push_back(value);
    };
    put("--scenario", o.m_ScenarioPath);
    put("--link-dir", o.m_Serve.m_LinkDir);
    put("--trace", o.m_Serve.m_TracePath);
    if (o.m_nModel >= 0) {
        put("--model", std::to_string(o.m_nModel));
    }
    if (o.m_nAddress >= 0) {
        put("--address", std::to_string(o.m_nAddress));
    }
    return args;
}

bool SameSim(const SimOptions& a, const SimOptions& b) {
    return a.m_ScenarioPath == b.m_ScenarioPath && a.m_nModel == b.m_nModel &&
           a.m_nAddress == b.m_nAddress && a.m_bHelp == b.m_bHelp && a.m_bVersion == b.m_bVersion &&
           a.m_Serve.m_LinkDir == b.m_Serve.m_LinkDir &&
           a.m_Serve.m_TracePath == b.m_Serve.m_TracePath && a.m_Serve.m_bPace == b.m_Serve.m_bPace;
}

void CheckSim(const std::vector<std::string>& args) {
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(args, options, error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(options.m_nModel >= -1 && options.m_nModel <= 255);
    FUZZ_CHECK(options.m_nAddress >= -1 && options.m_nAddress <= 255);
    SimOptions again;
    FUZZ_CHECK(ParseSimOptions(SimArguments(options), again, error));
    FUZZ_CHECK(SameSim(options, again));
}

}  // namespace
}  // namespace lumbra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    using namespace lumbra::fuzz;
    const std::vector<std::string> args = Arguments(pData, nSize);
    CheckCli(args);
    CheckSim(args);
    return 0;
}
