#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of lumbra-cli.

namespace lumbra {

struct CliOptions {
    bool m_bHelp = false;
    std::string m_HelpCommand;  // "run" or "ports" for its help alone
    bool m_bVersion = false;
    // lumbra-cli ports [DEVICE...]: the serial devices instead of a run.
    bool m_bPorts = false;
    std::vector<std::string> m_PortPaths;
    std::optional<std::string> m_Hm21Device;
    std::optional<std::string> m_Rg40Device;
    std::optional<std::string> m_NetAddress;    // decimal 0..255
    std::optional<std::string> m_SerialNumber;  // UTF-8 as typed
    std::optional<std::string> m_Surname;       // UTF-8 as typed
    std::optional<int> m_nReportMode;           // 0 "otk", 1 "poverka"
    std::optional<int> m_nCountdownSeconds;
    std::optional<std::string> m_ReportPath;  // where the protocol goes
    std::optional<std::string> m_RecordPath;  // where the run record goes
    std::optional<std::string> m_TracePath;   // where the frame trace goes
    bool m_bJson = false;                     // the run record on stdout
};

// Parses the arguments after the program name. On a usage error returns
// false and sets error to a one-line explanation.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error);

// The text of lumbra-cli --help (command empty), or of COMMAND --help.
std::string CliHelpText(const std::string& command = {});

}  // namespace lumbra
