#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of the desktop program lumbra. Qt's own options
// (-platform, -display, ...) are taken by Qt before these are parsed.

namespace lumbra {

struct AppOptions {
    bool m_bHelp = false;
    bool m_bVersion = false;
    // Countdown of the archive operations in seconds (the current-value one is
    // at most this), for runs on simulated devices.
    std::optional<int> m_nCountdownSeconds;
    // Where the protocol of a run goes instead of the temporary protocol.
    std::optional<std::string> m_ReportPath;
    // A file named on the command line: opened as the document, which holds
    // nothing and shows nothing.
    std::optional<std::string> m_DocumentPath;
};

// Whether the arguments ask for --help or --version (looked at before a
// window system is needed).
bool WantsHelpOrVersion(const std::vector<std::string>& args);
bool WantsHelp(const std::vector<std::string>& args);

// Parses the arguments after the program name. On a usage error returns false
// and sets error to a one-line explanation.
bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& options, std::string& error);

const char* AppHelpText();
// "lumbra <version>" and the source revision and date of the build.
std::string AppVersionText();

}  // namespace lumbra
