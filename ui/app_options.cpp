/*
 * Turns the program's arguments into AppOptions and supplies the help and version texts. The Wants
 * functions look through the raw list without parsing it, so they answer even when the rest of the
 * line is wrong. ParseAppOptions gives the table kAppOptions to ReadCommandLine, which passes what
 * it reads to TakeAppOption; combinations are judged after that. On failure error holds the
 * reason, and options may already hold part of the line.
 */
#include "ui/app_options.h"

#include <algorithm>
#include <cstdlib>

#include "platform/build_info.h"
#include "platform/command_line.h"

namespace lumbra {

namespace {

// Signs, spaces and an empty string fail. The length is not limited, so a caller that converts the
// text must bound it.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Only whole arguments match, at any position: in "--report --help" the second word counts as a
// request for help, though it stands where a file name belongs.
bool WantsHelp(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--help") != args.end() ||
           std::find(args.begin(), args.end(), "-h") != args.end();
}

bool WantsHelpOrVersion(const std::vector<std::string>& args) {
    return WantsHelp(args) || std::find(args.begin(), args.end(), "--version") != args.end();
}

bool WantsPdfExport(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        // A backward search from position 0 can match only at the start, so "--export-pdf=a"
        // counts and "x--export-pdf=a" does not.
        return arg == "--export-pdf" || arg.rfind("--export-pdf=", 0) == 0;
    });
}

namespace {

constexpr const char* kExportAlone = "--export-pdf takes no other options";

// The ids tie the rows of kAppOptions to the cases of TakeAppOption; an id outside this list is
// taken there as the document.
enum AppOption { kHelp, kVersion, kCountdown, kReport, kExportPdf };

// The number is how many values the option takes. TakeAppOption indexes values without checking
// its size, so the counts here and the cases there must change together.
constexpr CommandOption kAppOptions[] = {
    {kHelp, "--help", "-h", 0},
    {kVersion, "--version", nullptr, 0},
    {kCountdown, "--countdown-seconds", nullptr, 1,
     "--countdown-seconds wants a number of seconds"},
    {kReport, "--report", nullptr, 1, "--report wants a file name"},
    {kExportPdf, "--export-pdf", nullptr, 2, "--export-pdf wants a protocol file and a PDF file"},
};

constexpr CommandLineWords kAppWords = {"unknown option '{}'", "option {} needs a value",
                                        "option {} takes no value"};

// Repeating --countdown-seconds or --report replaces the earlier value, while a second export or
// document is an error.
bool TakeAppOption(int nId, const std::vector<std::string>& values, AppOptions& options,
                   std::string& error) {
    switch (nId) {
        case kHelp:
            options.m_bHelp = true;
            break;
        case kVersion:
            options.m_bVersion = true;
            break;
        case kCountdown:
            // Four digits at most keep atoi within int: 9999 passes, 10000 fails, and so does
            // 00005, as the length is what counts.
            if (!AllDigits(values[0]) || values[0].size() > 4) {
                error = "--countdown-seconds wants a number of seconds, not '" + values[0] + "'";
                return false;
            }
            options.m_nCountdownSeconds = std::atoi(values[0].c_str());
            break;
        case kReport:
            if (values[0].empty()) {
                error = "--report wants a file name";
                return false;
            }
            options.m_ReportPath = values[0];
            break;
        case kExportPdf:
            if (options.m_ExportInput) {
                error = kExportAlone;
                return false;
            }
            // Checked before either path is stored, so a refused export leaves both unset.
            if (values[0].empty() || values[1].empty()) {
                error = "--export-pdf wants a protocol file and a PDF file";
                return false;
            }
            options.m_ExportInput = values[0];
            options.m_ExportOutput = values[1];
            break;
        default:
            if (options.m_DocumentPath) {
                error = "one document at most, not '" + values[0] + "' as well";
                return false;
            }
            options.m_DocumentPath = values[0];
    }
    return true;
}

}  // namespace

// Combinations are checked once the whole line is read, so the order of the options makes no
// difference.
bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& options,
                     std::string& error) {
    if (!ReadCommandLine(
            args, 0, kAppOptions, kAppWords,
            [&options](int nId, const std::vector<std::string>& values, std::string& error) {
                return TakeAppOption(nId, values, options, error);
            },
            error)) {
        return false;
    }
    // The export opens no window: the window's options would go unused.
    if (options.m_ExportInput &&
        (options.m_nCountdownSeconds || options.m_ReportPath || options.m_DocumentPath)) {
        // Presence is what counts, so --countdown-seconds 0 is refused beside an export too;
        // --help and --version are not.
        error = kExportAlone;
        return false;
    }
    return true;
}

// The text is a string literal, so the caller must not free it. It is not built from kAppOptions:
// a new or changed option has to be entered here as well.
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
           "An option's value follows it as the next argument or after '='\n"
           "(--countdown-seconds 5 or --countdown-seconds=5).\n"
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
