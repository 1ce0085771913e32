/*
 * Turns the arguments of lumbra-cli into a CliOptions, or into a one-line error, and puts together
 * the help texts. The first word picks the command; for run and ports, ReadCommandLine then goes
 * through the rest with that command's option table and hands each find to a callback. Values of
 * run are checked as they are taken, and the three output paths are compared once all options are
 * known. An option not given stays an empty optional, which lets the caller fall back on the
 * settings.
 */
#include "cli/cli_options.h"

#include <cstdlib>
#include <utility>

#include "documents/field_filters.h"
#include "documents/report_companions.h"
#include "documents/report_words.h"
#include "platform/command_line.h"
#include "platform/module_directory.h"

namespace lumbra {
namespace {

// An empty text is no number, and neither is one with a sign, a space or a point. The comparison
// with '0' and '9' does not depend on the locale.
bool AllDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The protocol, the record and the trace must not take each other's place,
// neither as typed nor where a record or trace not typed goes: beside the
// protocol (or the temporary protocol), under its name.
bool NamesDifferentFiles(const CliOptions& options, std::string& error) {
    // The defaults are worked out here just for the comparison; options keeps its empty optionals.
    // The record and trace defaults hang on the protocol's path, so it has to be settled first.
    const std::string report = options.m_ReportPath.value_or(TempReportPath());
    const std::pair<const char*, std::string> files[] = {
        {"--report", report},
        {"--record", options.m_RecordPath.value_or(CompanionPath(report, kRecordExtension))},
        {"--trace", options.m_TracePath.value_or(CompanionPath(report, kTraceExtension))}};
    // Compares each pair once: protocol with record, protocol with trace, record with trace. With
    // --record a --trace a the last pair (i = 1, k = 2) matches and the error names both options.
    // The paths are compared as text.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = i + 1; k < 3; ++k) {
            if (files[i].second == files[k].second) {
                error =
                    std::string(files[i].first) + " and " + files[k].first + " name the same file";
                return false;
            }
        }
    }
    return true;
}

// These ids tie the option tables to the code that takes the values. A new run option needs an id
// here, a row in kRunOptions and a case in TakeRunOption; without the case it would end in the
// default branch as an unexpected argument.
enum CliOption {
    kHelp,
    kHm21,
    kRg40,
    kNet,
    kSerial,
    kSurname,
    kMode,
    kCountdown,
    kReport,
    kRecord,
    kTrace,
    kJson
};

// The number in the fourth column is how many values the option takes: 0 for --help and --json, 1
// for the others.
constexpr CommandOption kRunOptions[] = {
    {kHelp, "--help", "-h", 0, nullptr, true},
    {kHm21, "--hm21", nullptr, 1},
    {kRg40, "--rg40", nullptr, 1},
    {kNet, "--net", nullptr, 1},
    {kSerial, "--serial", nullptr, 1},
    {kSurname, "--surname", nullptr, 1},
    {kMode, "--mode", nullptr, 1},
    {kCountdown, "--countdown-seconds", nullptr, 1},
    {kReport, "--report", nullptr, 1},
    {kRecord, "--record", nullptr, 1},
    {kTrace, "--trace", nullptr, 1},
    {kJson, "--json", nullptr, 0},
};

constexpr CommandOption kPortsOptions[] = {{kHelp, "--help", "-h", 0, nullptr, true}};

constexpr CommandLineWords kRunWords = {"unknown option '{}'", "option {} needs a value",
                                        "option {} takes no value"};
constexpr CommandLineWords kPortsWords = {"unknown option '{}' of ports", "option {} needs a value",
                                          "option {} takes no value"};

// Checks a value before storing it, so a refused one leaves its field untouched and error set. For
// --help and --json the value is empty and not looked at.
bool TakeRunOption(int nId, const std::string& value, CliOptions& options, std::string& error) {
    switch (nId) {
        case kHelp:
            options.m_bHelp = true;
            break;
        case kJson:
            options.m_bJson = true;
            break;
        case kHm21:
            options.m_Hm21Device = value;
            break;
        case kRg40:
            options.m_Rg40Device = value;
            break;
        case kNet:
            // The rules of the pane's fields: what the field would cut off
            // is refused here, with the reason.
            if (FilterNetNum(value) != value) {
                // The filter turns "300" into "30", so the two texts differ and the option is
                // refused, while the same text in the settings is quietly used as 30.
                error = "--net takes a number 0..255 in digits, not '" + value + "'";
                return false;
            }
            options.m_NetAddress = value;
            break;
        case kSerial:
            // An empty text passes, as the filter has nothing to cut from it; "12a" does not.
            if (FilterPriborNo(value) != value) {
                error = "--serial takes digits only, not '" + value + "'";
                return false;
            }
            options.m_SerialNumber = value;
            break;
        case kSurname:
            options.m_Surname = value;
            break;
        case kMode:
            // The word becomes the number the settings use as well, 0 for otk and 1 for poverka.
            // An unknown word gives an empty optional and drops through to the error below.
            if (auto mode = ReportModeOfWord(value)) {
                options.m_nReportMode = int(*mode);
                break;
            }
            error = "--mode wants otk or poverka, not '" + value + "'";
            return false;
        case kCountdown:
            // Four digits at most keep the number within 0..9999, so atoi below can neither
            // overflow nor meet a character it would stop at. Leading zeros count as digits:
            // "0130" gives 130, "00130" is refused.
            if (!AllDigits(value) || value.size() > 4) {
                error = "--countdown-seconds wants a number of seconds, not '" + value + "'";
                return false;
            }
            options.m_nCountdownSeconds = std::atoi(value.c_str());
            break;
        case kReport:
            options.m_ReportPath = value;
            break;
        case kRecord:
            options.m_RecordPath = value;
            break;
        case kTrace:
            options.m_TracePath = value;
            break;
        // An argument that belongs to no option arrives here with its text as the value; run takes
        // none.
        default:
            error = "unexpected argument '" + value + "'";
            return false;
    }
    return true;
}

}  // namespace

namespace {

// Shared by the general help and the help of run, so a new option has to be added here just once,
// besides its entry in kRunText.
constexpr const char* kRunUsage =
    R"(  lumbra-cli run [--hm21 DEVICE] [--rg40 DEVICE] [--net N] [--serial TEXT]
                 [--surname TEXT] [--mode otk|poverka] [--countdown-seconds N]
                 [--report FILE] [--record FILE] [--trace FILE] [--json]
)";

constexpr const char* kPortsUsage = "  lumbra-cli ports [DEVICE...]\n";

constexpr const char* kAbout =
    R"(Runs one verification of an HM21 heat calculator with an RG40 calibration stand
on the given serial devices, from the first operation to the protocol, the same
way as the desktop program does.

)";

// The ranges and defaults told here are kept by other code, such as the checks in TakeRunOption
// and the filters applied to the settings, so a change there has to be repeated in this text.
constexpr const char* kRunText = R"(Options:
  --hm21 DEVICE   serial device of the heat calculator (9600 baud), for example
                  /dev/ttyUSB0; default: the port CommNumHM21 of the settings,
                  through the port map (section Ports, COM1..COM6)
  --rg40 DEVICE   serial device of the calibration stand (2400 baud); default:
                  the port CommNumRG40 of the settings
  --net N         network address of the calculator, 0..255 in digits (an
                  empty N is 0); default: NetNum, filtered as the address
                  field filters it ("300" gives 30)
  --serial TEXT   serial number of the calculator, digits only (or empty);
                  default: PriborNo, up to its first character that is no digit
  --surname TEXT  surname of the operator for the protocol; default: Family
  --mode MODE     otk: acceptance protocol, poverka: verification protocol;
                  default: PoverkaMode
  --countdown-seconds N
                  wait N seconds instead of 130 for each archive operation and
                  min(N, 8) instead of 8 for each current-value operation; meant
                  for simulated devices: a real calculator needs the full time
  --report FILE   write the protocol to FILE instead of TempReport.tmp in the
                  program's module directory
  --record FILE   write the run record (JSON) to FILE; default: beside the
                  protocol, under its name with .json (TempReport.json)
  --trace FILE    write the frame trace of both lines to FILE; default: beside
                  the protocol, under its name with .trace (TempReport.trace)
  --json          print the run record on standard output instead of the
                  progress texts
  An option's value follows it as the next argument or after '=' (--net 1 or
  --net=1); COMMAND --help shows the help of one command only.

Output:
  The progress texts of the run go to standard output as the run makes them;
  every message box goes to standard error, its text verbatim. The message
  that asks for the connections of the current-value operations (model 4)
  waits for Enter, and goes on at once when standard input is at its end.
  When a protocol was written, the last line of standard output is its path.
  With --json standard output holds the run record and nothing else.
  Every run, passed, failed or stopped, leaves its run record (written whole
  at the end of the run) and its frame trace (written as the run goes, one
  line per frame in the shape of lumbra-sim --trace).
  Ctrl+C (SIGINT) or SIGTERM stops the run as the stop button does, whatever
  it waits for, the connection message included (exit status 2).

)";

constexpr const char* kPortsText = R"(Ports:
  lumbra-cli ports lists the port map (COM1..COM6 of the settings' section
  Ports, a device path or a stable name such as /dev/serial/by-id/usb-...)
  and the serial devices of the system, or only the DEVICEs given: for each
  its driver, its stable names under /dev/serial/by-id, the COM numbers that
  map to it, whether this user may open it (and which group to join when
  not), and the processes that hold it (locked: busy; open: using it without
  a lock). Nothing is opened; the output is for reading, not parsing.

)";

// The numbers are written out by hand and have to agree with the kExit constants in
// cli/cli_exit.h.
constexpr const char* kRunExit = R"(Exit status:
  0   the run passed: every checked value was in tolerance, protocol written
  1   the run completed with a value out of tolerance, protocol written
  2   the run failed or was stopped; no protocol
  64  usage error
)";

}  // namespace

// Any command other than run and ports gets the general text. The leading std::string is needed
// because two string literals held as pointers cannot be joined with +.
std::string CliHelpText(const std::string& command) {
    if (command == "run") {
        return std::string("Usage:\n") + kRunUsage + "\n" + kAbout + kRunText + kRunExit;
    }
    if (command == "ports") {
        return std::string("Usage:\n") + kPortsUsage + "\n" + kPortsText +
               "Exit status: 0 listed, 64 usage error.\n";
    }
    return std::string("Usage:\n") + kRunUsage + kPortsUsage +
           "  lumbra-cli --help\n  lumbra-cli --version\n\n" + kAbout + kRunText + kPortsText +
           kRunExit + "  ports, --help and --version end with 0 (64 on a usage error).\n";
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options,
                     std::string& error) {
    // Starting from defaults keeps anything left from an earlier parse out of the result.
    options = CliOptions{};
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    // Here and for --version the rest of the line is not read, so "--help run" shows the general
    // help; "run --help" gets the help of run through its option table further down.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        options.m_bHelp = true;
        return true;
    }
    if (args[0] == "--version") {
        options.m_bVersion = true;
        return true;
    }
    if (args[0] == "ports") {
        options.m_bPorts = true;
        const bool bRead = ReadCommandLine(
            args, 1, kPortsOptions, kPortsWords,
            [&options](int nId, const std::vector<std::string>& values, std::string&) {
                // The table of ports holds just --help, so any other id means a plain argument,
                // taken as a device path in the order typed.
                if (nId == kHelp) {
                    options.m_bHelp = true;
                } else {
                    options.m_PortPaths.push_back(values[0]);
                }
                return true;
            },
            error);
        // Help wins over the listing: "ports DEVICE --help" drops the device and m_bPorts and
        // keeps just the request for help. After a failed read nothing is reset, since the error
        // is what counts.
        if (bRead && options.m_bHelp) {
            options = CliOptions{};
            options.m_bHelp = true;
            options.m_HelpCommand = "ports";
        }
        return bRead;
    }
    if (args[0] != "run") {
        error = "unknown command '" + args[0] + "'";
        return false;
    }
    // Reading starts at index 1, behind the command word. The callback's own error parameter hides
    // the outer one, so TakeRunOption writes its message where ReadCommandLine expects it.
    if (!ReadCommandLine(
            args, 1, kRunOptions, kRunWords,
            [&options](int nId, const std::vector<std::string>& values, std::string& error) {
                // An option without a value comes with an empty list, where values[0] would be out
                // of range.
                return TakeRunOption(nId, values.empty() ? std::string() : values[0], options,
                                     error);
            },
            error)) {
        return false;
    }
    // Has to come before the comparison of the paths, so that a line asking for help gets it even
    // when two of its files are the same.
    if (options.m_bHelp) {
        options = CliOptions{};
        options.m_bHelp = true;
        options.m_HelpCommand = "run";
        return true;
    }
    // Can be checked only now: options may come in any order, and a later --report moves the
    // default places of the record and the trace.
    return NamesDifferentFiles(options, error);
}

}  // namespace lumbra
