#include "ui/app_options.h"

#include <algorithm>
#include <cstdlib>

#include "platform/build_info.h"

namespace lumbra {

namespace {

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool WantsHelp(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--help") != args.end() ||
           std::find(args.begin(), args.end(), "-h") != args.end();
}

bool WantsHelpOrVersion(const std::vector<std::string>& args) {
    return WantsHelp(args) || std::find(args.begin(), args.end(), "--version") != args.end();
}

bool WantsPdfExport(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--export-pdf") != args.end();
}

namespace {
constexpr const char* kExportAlone = "--export-pdf takes no other options";
}  // namespace

bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& options,
                     std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.m_bHelp = true;
        } else if (arg == "--version") {
            options.m_bVersion = true;
        } else if (arg == "--countdown-seconds") {
            if (i + 1 >= args.size()) {
                error = "--countdown-seconds wants a number of seconds";
                return false;
            }
            const std::string& value = args[++i];
            if (!AllDigits(value) || value.size() > 4) {
                error = "--countdown-seconds wants a number of seconds, not '" + value + "'";
                return false;
            }
            options.m_nCountdownSeconds = std::atoi(value.c_str());
        } else if (arg == "--report") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--report wants a file name";
                return false;
            }
            options.m_ReportPath = args[++i];
        } else if (arg == "--export-pdf") {
            if (options.m_ExportInput) {
                error = kExportAlone;
                return false;
            }
            if (i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty()) {
                error = "--export-pdf wants a protocol file and a PDF file";
                return false;
            }
            options.m_ExportInput = args[++i];
            options.m_ExportOutput = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else if (options.m_DocumentPath) {
            error = "one document at most, not '" + arg + "' as well";
            return false;
        } else {
            options.m_DocumentPath = arg;
        }
    }
    // The export opens no window: the window's options would go unused.
    if (options.m_ExportInput &&
        (options.m_nCountdownSeconds || options.m_ReportPath || options.m_DocumentPath)) {
        error = kExportAlone;
        return false;
    }
    return true;
}

const char* AppHelpText() {
    return "Usage: lumbra [--countdown-seconds N] [--report FILE] [DOCUMENT]\n"
           "       lumbra --export-pdf PROTOCOL OUT.pdf\n"
           "\n"
           "The bench program for the acceptance testing and the verification of HM21\n"
           "heat calculators: one window with the control pane (ports, network address,\n"
           "surname, serial number, the start button) and the protocol of the last run.\n"
           "\n"
           "  --countdown-seconds N  count the archive operations down N seconds instead\n"
           "                         of 130 (the current-value operations at most N\n"
           "                         instead of 8); for runs on simulated devices\n"
           "  --report FILE          write the protocol of a run to FILE instead of the\n"
           "                         temporary protocol TempReport.tmp\n"
           "  DOCUMENT               opened as the document, which shows nothing\n"
           "  --export-pdf PROTOCOL OUT.pdf\n"
           "                         write the protocol (as the window shows it, A4 with\n"
           "                         10 mm margins) to OUT.pdf and end, without a window\n"
           "                         and without a display; OUT.pdf is written whole or\n"
           "                         left as it was. Exit status 0 written, 1 failed\n"
           "                         (the reason on standard error), 64 usage;\n"
           "                         LUMBRA_EXPORT_VERBOSE=1 shows the browser engine's\n"
           "                         own messages too\n"
           "  --help                 this text\n"
           "  --version              the version and the source revision of this build\n"
           "\n"
           "Settings: $XDG_CONFIG_HOME/Lumbra/Lumbra.ini (default ~/.config), section\n"
           "Lumbra; the section Ports maps COM1..COM6 to device paths (default\n"
           "/dev/ttyS0../dev/ttyS5). The protocol of a run is TempReport.tmp in the\n"
           "program's directory, or in ~/.local/share/lumbra when that is not writable.\n"
           "Qt's own options (-platform NAME, -display DISPLAY, ...) are accepted too.\n";
}

std::string AppVersionText() {
    return VersionText("lumbra");
}

}  // namespace lumbra
