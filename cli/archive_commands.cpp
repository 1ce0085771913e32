/*
 * Runs the archive and edit commands of the command line: the words become one ArchiveArgs, the
 * command works on the protocol register or the archive folder, and the result is the exit status
 * of the process. RunArchiveCommand is the way in; it parses first and answers usage errors and
 * help before it opens a register, then goes one of three ways. backup and restore open the
 * register themselves. save and edit run the window's document commands through CCliReportHost,
 * which answers the dialogs from the parsed options. The remaining commands take the register from
 * a CBenchContext and print what they find.
 */
#include "cli/archive_commands.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "backup/archive_backup.h"
#include "cli/cli_exit.h"
#include "context/bench_context.h"
#include "documents/field_filters.h"
#include "documents/shown_file.h"
#include "export/export_file.h"
#include "export/table_export.h"
#include "platform/command_line.h"
#include "platform/message_sink.h"
#include "platform/module_directory.h"
#include "platform/text.h"
#include "register/archive_history.h"
#include "register/archive_verify.h"
#include "register/register_access.h"
#include "register/register_entry.h"
#include "register/register_time.h"
#include "settings/settings_store.h"
#include "stats/stats_output.h"
#include "stats/stats_report.h"

namespace lumbra {

namespace {

using Json = nlohmann::ordered_json;

// The last field of a line of find for a protocol changed outside the
// program.
constexpr const char* kChangedOutsideWord = "changed outside the program";

// The window's side of the archive commands without a window: the view
// shows the protocol named on the command line, the save dialog takes the
// suggested path, the correction dialogs take the value given.
class CCliReportHost : public IReportView, public IReportDialogs, public IReportEnvironment {
  public:
    CCliReportHost(CSettingsStore& settings, int nReportMode)
        : m_Settings(settings), m_nReportMode(nReportMode) {}

    std::string Location() override { return m_Location; }
    // A path is kept as a file URL and the blank page's address as it is, so Location() gives back
    // an address in both cases. Nothing is loaded or drawn, and the result is 1 for both.
    int Show(const std::string& location) override {
        m_Location = location == kAboutBlank ? location : FileUrlOfPath(location);
        return 1;
    }
    void Print() override {}

    std::string StoredArchCatalog() override {
        return m_Settings.ReadPath(kKeyArchCatalog, DefaultArchCatalog());
    }
    std::string DefaultOpenPath() override { return {}; }
    void SetDefaultOpenPath(const std::string&) override {}
    int ReportMode() override { return m_nReportMode; }
    int Model() override { return 0; }  // no run: the protocol's own header names it
    // The stored number passes through the same filter that ParseValue uses to check --serial, so
    // the setting and the option obey one rule.
    std::string PriborNoText() override {
        return FilterPriborNo(m_Settings.ReadString(kKeyPriborNo, kDefPriborNo));
    }
    std::string FamilyText() override { return m_Settings.ReadString(kKeyFamily, kDefFamily); }
    std::string TempReportPath() override { return lumbra::TempReportPath(); }
    ReportDate Today() override { return LocalDateNow(); }

    // Nobody is there to answer the window's question before a stored
    // protocol is replaced: only --replace says yes to it.
    FileDialogResult AskSavePath(const SaveDialogRequest& request) override {
        // Remembered before the question of replacing, because RunArchiveCommand names this path
        // both when the save succeeds and when it is refused.
        m_SavedPath = request.m_InitialDir + "/" + request.m_InitialName;
        // The check for a stored protocol runs only without --replace and only when the request
        // carries one. A refusal looks like a cancelled dialog to the caller, so m_bRefusedReplace
        // is what lets RunArchiveCommand tell it from other failures and explain it.
        if (!m_bReplace && request.m_Confirm && request.m_Confirm(m_SavedPath).m_bReplaces) {
            m_bRefusedReplace = true;
            return {DialogAnswer::kCancelled, {}, 0, 0};
        }
        return {DialogAnswer::kConfirmed, m_SavedPath, 0, 0};
    }
    FileDialogResult AskOpenPath(const OpenDialogRequest&) override { return {}; }
    ActionsResult RunActionsDialog(const ActionsHandler&) override {
        return ActionsResult::kCancel;
    }
    // Both correction dialogs answer with the same m_Value. That is enough because edit takes
    // exactly one of --serial and --surname, so one run makes one correction.
    DialogAnswer AskPriborNo(std::string& text) override { return Answer(text); }
    DialogAnswer AskFamily(std::string& text) override { return Answer(text); }

    // Must be set before the correction command runs, since Answer hands it over as the text the
    // user would have typed.
    std::string m_Value;  // Windows-1251
    std::string m_SavedPath;
    bool m_bReplace = false;
    bool m_bRefusedReplace = false;

  private:
    DialogAnswer Answer(std::string& text) {
        text = m_Value;
        return DialogAnswer::kConfirmed;
    }

    // Held by reference and read at each call, so the settings store must outlive the host.
    CSettingsStore& m_Settings;
    int m_nReportMode;
    std::string m_Location = kAboutBlank;
};

// What the command line asked for, filled by one of the two parsers and only read afterwards. The
// serial number, surname and mode are kept twice: in m_Filter for the commands that match
// protocols, and in fields of their own for edit and save.
struct ArchiveArgs {
    // "find", "history", "rebuild", "verify", "save", "edit", "backup", "restore"
    std::string m_Command;
    // A full path for a non-empty argument, made so by TakeProtocol; empty means that no name was
    // given, which the parser refuses for the commands that need one.
    std::string m_Protocol;  // or backup's and restore's folder
    RegisterFilter m_Filter;
    // Without a value, RunArchiveCommand falls back to the mode in the settings.
    std::optional<int> m_nReportMode;
    std::optional<std::string> m_Serial;
    std::optional<std::string> m_Surname;  // UTF-8
    bool m_bJson = false;
    bool m_bReplace = false;
    bool m_bHelp = false;    // the help of m_Command, or of them all when empty
    // After export has been parsed, exactly one of this and m_CsvFile is non-empty, and Export
    // chooses the format by that.
    std::string m_XlsxFile;  // export
    std::string m_CsvFile;
    std::string m_Accept;  // rebuild --accept: the protocol to take as it is
};

// nMode is written only when the word is known; otherwise error holds the whole message and nMode
// keeps its value.
bool ParseMode(const std::string& value, std::string& error, int& nMode) {
    if (auto mode = ReportModeOfWord(value)) {
        nMode = int(*mode);
        return true;
    }
    error = "--mode wants otk or poverka, not '" + value + "'";
    return false;
}

// Each value is also the position of its entry in kArchiveOptions: kFrom is 2 and
// kArchiveOptions[2] is --from. OptionsOf and ParseArchiveArgs index the table this way, so a new
// option goes into both lists at the same place.
enum ArchiveOption {
    kHelp,
    kSerial,
    kFrom,
    kTo,
    kSurname,
    kMode,
    kResult,
    kJson,
    kReplace,
    kAccept
};

// In the same order as ArchiveOption. The number after the names is how many values the option
// takes; the handler in ParseArchiveArgs reads values[0] only for the options that have 1 here.
constexpr CommandOption kArchiveOptions[] = {
    {kHelp, "--help", "-h", 0, nullptr, true},
    {kSerial, "--serial", nullptr, 1},
    {kFrom, "--from", nullptr, 1},
    {kTo, "--to", nullptr, 1},
    {kSurname, "--surname", nullptr, 1},
    {kMode, "--mode", nullptr, 1},
    {kResult, "--result", nullptr, 1},
    {kJson, "--json", nullptr, 0},
    {kReplace, "--replace", nullptr, 0},
    {kAccept, "--accept", nullptr, 1},
};

// export's own: the file and its format.
enum ExportOption { kXlsx = 100, kCsv };

// These ids start at 100, beyond the 0 to 9 of ArchiveOption, so a single switch can tell both
// sets apart. They are no positions in kArchiveOptions and must never be used to index it.
constexpr CommandOption kExportOptions[] = {
    {kXlsx, "--xlsx", nullptr, 1},
    {kCsv, "--csv", nullptr, 1},
};

// Which options each command takes (--help every one).
std::vector<CommandOption> OptionsOf(const std::string& command) {
    // backup and restore match no branch and so take --help alone. export matches none here either
    // and gets its options further down, from two tables.
    std::vector<int> ids;
    if (command == "find") {
        ids = {kSerial, kFrom, kTo, kSurname, kMode, kResult, kJson};
    } else if (command == "history" || command == "verify") {
        ids = {kJson};
    } else if (command == "rebuild") {
        ids = {kAccept};
    } else if (command == "save") {
        ids = {kMode, kReplace};
    } else if (command == "edit") {
        ids = {kSerial, kSurname};
    }
    std::vector<CommandOption> options = {kArchiveOptions[kHelp]};
    for (int nId : ids) {
        options.push_back(kArchiveOptions[nId]);
    }
    // The filters of find without --json, followed by the two file options. ReadCommandLine gets
    // only the options listed for the command, so an option of another command is unknown to this
    // one.
    if (command == "export") {
        for (int nId : {kSerial, kFrom, kTo, kSurname, kMode, kResult}) {
            options.push_back(kArchiveOptions[nId]);
        }
        options.insert(options.end(), std::begin(kExportOptions), std::end(kExportOptions));
    }
    return options;
}

// Stores one option that carries a value, for both parsers. It goes by the option's name and not
// its id, because each parser has its own enum. A name that matches no branch returns true and
// stores nothing, so a new option with a value needs a branch here or a case in the parser's
// switch.
bool ParseValue(ArchiveArgs& parsed, const std::string& option, const std::string& value,
                std::string& error) {
    int nDay = 0;
    int nMode = 0;
    if (option == "--serial") {
        // The value is accepted only if the filter leaves it unchanged. A wrong number is thus
        // refused with a message instead of being quietly shortened to another device's number.
        if (FilterPriborNo(value) != value) {
            error = "--serial takes digits only, not '" + value + "'";
            return false;
        }
        // Stored twice: edit writes this one into the protocol, while the filter's copy selects
        // protocols and also makes Stats show the history of a single device.
        parsed.m_Serial = value;
        parsed.m_Filter.m_Serial = value;
    } else if (option == "--surname") {
        parsed.m_Surname = value;
        parsed.m_Filter.m_Surname = value;
    } else if (option == "--from" || option == "--to") {
        // Both ends of the period share the parsing, and nDay is stored only after it has
        // succeeded. The option's name then decides which end of the filter receives it.
        if (!ParseRegisterDay(value, nDay)) {
            error = option + " wants a date as 1.3.2006, 1/3/2006, 1-3-2006 or 2006-03-01, not '" +
                    value + "'";
            return false;
        }
        (option == "--from" ? parsed.m_Filter.m_nFromDay : parsed.m_Filter.m_nToDay) = nDay;
    } else if (option == "--mode") {
        if (!ParseMode(value, error, nMode)) {
            return false;
        }
        // save needs the mode as a number for the host, while the register filter takes the word
        // as it was typed.
        parsed.m_nReportMode = nMode;
        parsed.m_Filter.m_Mode = value;
    } else if (option == "--result") {
        if (!ProtocolResultOfWord(value)) {
            error = "--result wants passed or failed, not '" + value + "'";
            return false;
        }
        parsed.m_Filter.m_Result = value;
    }
    return true;
}

// The protocol named: the window names files by their full path, and so
// does the register, so a name relative to the working folder is made full.
bool TakeProtocol(ArchiveArgs& parsed, bool bNeedsProtocol, const std::string& arg,
                  std::string& error) {
    // Refused when the command takes no argument or already has one. An empty argument leaves
    // m_Protocol empty, so it does not count as the one given, and the check after parsing still
    // asks for a name.
    if (!bNeedsProtocol || !parsed.m_Protocol.empty()) {
        error = "unexpected argument '" + arg + "'";
        return false;
    }
    std::error_code failure;
    // Run in /work, a.htm becomes /work/a.htm; the file need not exist for that. An empty name is
    // left alone so that it is reported as missing rather than turned into some path.
    parsed.m_Protocol = arg.empty() ? arg : std::filesystem::absolute(arg, failure).string();
    if (failure) {
        error = arg + ": " + failure.message();
        return false;
    }
    return true;
}

// Like TakeProtocol, but an empty value is refused at once: an empty m_Accept later means a
// rebuild that accepts nothing, so the option would otherwise be lost without a word.
bool TakeAccepted(ArchiveArgs& parsed, const std::string& value, std::string& error) {
    std::error_code failure;
    parsed.m_Accept = value.empty() ? value : std::filesystem::absolute(value, failure).string();
    if (failure || value.empty()) {
        error = "--accept wants a protocol of the archive" +
                (failure ? ": " + value + ": " + failure.message() : std::string());
        return false;
    }
    return true;
}

// The name is kept as typed. An empty one is refused because emptiness is how ParseArchiveArgs and
// Export see that a format was not chosen.
bool TakeExportFile(ArchiveArgs& parsed, int nId, const std::string& value, std::string& error) {
    if (value.empty()) {
        error = std::string(nId == kXlsx ? "--xlsx" : "--csv") + " wants a file name";
        return false;
    }
    (nId == kXlsx ? parsed.m_XlsxFile : parsed.m_CsvFile) = value;
    return true;
}

// Reads args[0] without a check, so the caller must pass at least one word; IsArchiveCommand is
// true only for such a list. On false, error holds the message for the usage error.
bool ParseArchiveArgs(const std::vector<std::string>& args, ArchiveArgs& parsed,
                      std::string& error) {
    // Index of the first word after the command: 1 for "edit FILE", 2 for "archive find --json".
    size_t i = 1;
    if (args[0] == "archive") {
        // m_Command stays empty here, which ArchiveHelpOf takes as a request for the help of every
        // command.
        if (args.size() >= 2 && (args[1] == "--help" || args[1] == "-h")) {
            parsed.m_bHelp = true;
            return true;
        }
        if (args.size() < 2) {
            error = "archive wants find, history, rebuild, verify, save, export, backup or restore";
            return false;
        }
        parsed.m_Command = args[1];
        i = 2;
        // Checked before the options, since the set of options depends on the command. stats is
        // not in this list because IsStatsCommand has already sent it to ParseStatsArgs, and
        // "archive edit" is refused because edit stands without the word archive.
        if (parsed.m_Command != "find" && parsed.m_Command != "history" &&
            parsed.m_Command != "rebuild" && parsed.m_Command != "verify" &&
            parsed.m_Command != "save" && parsed.m_Command != "export" &&
            parsed.m_Command != "backup" && parsed.m_Command != "restore") {
            error = "unknown archive command '" + parsed.m_Command + "'";
            return false;
        }
    } else {
        parsed.m_Command = "edit";
    }
    // The folder of backup and restore travels in m_Protocol and is made a full path in the same
    // way; only the message for a missing one differs.
    const bool bNeedsFolder = parsed.m_Command == "backup" || parsed.m_Command == "restore";
    bool bNeedsProtocol = parsed.m_Command == "history" || parsed.m_Command == "save" ||
                          parsed.m_Command == "edit" || bNeedsFolder;
    const std::vector<CommandOption> options = OptionsOf(parsed.m_Command);
    // The braces stay in the text for ReadCommandLine to fill. The string needs its own variable
    // because words keeps only a pointer to its characters, which must stay valid through the
    // call.
    const std::string unknown = "unknown option '{}' for " + parsed.m_Command;
    const CommandLineWords words = {unknown.c_str(), "option {} needs a value",
                                    "option {} takes no value"};
    if (!ReadCommandLine(
            args, i, options, words,
            [&](int nId, const std::vector<std::string>& values, std::string& error) {
                switch (nId) {
                    case kArgument:
                        return TakeProtocol(parsed, bNeedsProtocol, values[0], error);
                    case kHelp:
                        parsed.m_bHelp = true;
                        return true;
                    case kJson:
                        parsed.m_bJson = true;
                        return true;
                    case kReplace:
                        parsed.m_bReplace = true;
                        return true;
                    case kAccept:
                        return TakeAccepted(parsed, values[0], error);
                    case kXlsx:
                    case kCsv:
                        return TakeExportFile(parsed, nId, values[0], error);
                    // Only kSerial to kResult, ids 1 to 6, arrive here, so the index lies within
                    // kArchiveOptions. An id of 100 or more has to be handled in a case above.
                    default:
                        return ParseValue(parsed, kArchiveOptions[nId].m_pName, values[0], error);
                }
            },
            error)) {
        return false;
    }
    // Help is settled before the checks for missing arguments, so "archive save --help" works
    // without naming a protocol.
    if (parsed.m_bHelp) {
        return true;
    }
    if (bNeedsProtocol && parsed.m_Protocol.empty()) {
        error = parsed.m_Command +
                (bNeedsFolder ? " wants the folder of the copy" : " wants the protocol's file");
        return false;
    }
    // The two are equal when both names are empty or both are given, and either case is wrong.
    // With one of them given, one side is true and the other false, and the command goes on.
    if (parsed.m_Command == "export" && parsed.m_XlsxFile.empty() == parsed.m_CsvFile.empty()) {
        error = "export wants exactly one of --xlsx FILE and --csv FILE";
        return false;
    }
    // The same test for edit. RunArchiveCommand relies on it: when m_Serial has no value, it reads
    // m_Surname without looking.
    if (parsed.m_Command == "edit" && parsed.m_Serial.has_value() == parsed.m_Surname.has_value()) {
        error = "edit wants exactly one of --serial N and --surname TEXT";
        return false;
    }
    return true;
}

// archive stats: its own options, the filters of find among them.
enum StatsOption {
    kStatsHelp,
    kStatsSerial,
    kStatsFrom,
    kStatsTo,
    kStatsSurname,
    kStatsMode,
    kStatsResult,
    kStatsJson,
    kStatsCsv,
    kStatsHtml
};

// In the order of StatsOption, whose values serve as positions here. It is a separate table
// because --csv is a plain switch for stats but takes a file name for export.
constexpr CommandOption kStatsOptions[] = {
    {kStatsHelp, "--help", "-h", 0, nullptr, true},
    {kStatsSerial, "--serial", nullptr, 1},
    {kStatsFrom, "--from", nullptr, 1},
    {kStatsTo, "--to", nullptr, 1},
    {kStatsSurname, "--surname", nullptr, 1},
    {kStatsMode, "--mode", nullptr, 1},
    {kStatsResult, "--result", nullptr, 1},
    {kStatsJson, "--json", nullptr, 0},
    {kStatsCsv, "--csv", nullptr, 0},
    {kStatsHtml, "--html", nullptr, 1},
};

// Chooses the parser. It needs stats as the second word, so "archive --help" still goes to
// ParseArchiveArgs and gets the help of all commands.
bool IsStatsCommand(const std::vector<std::string>& args) {
    return args.size() >= 2 && args[0] == "archive" && args[1] == "stats";
}

// Fills ArchiveArgs with the command, the filters and the switches shared with find. The two
// outputs that belong to stats alone, bCsv and htmlFile, come back through their own parameters.
bool ParseStatsArgs(const std::vector<std::string>& args, ArchiveArgs& parsed, bool& bCsv,
                    std::string& htmlFile, std::string& error) {
    parsed.m_Command = "stats";
    const CommandLineWords words = {"unknown option '{}' for stats", "option {} needs a value",
                                    "option {} takes no value"};
    if (!ReadCommandLine(
            args, 2, kStatsOptions, words,
            [&](int nId, const std::vector<std::string>& values, std::string& error) {
                switch (nId) {
                    // stats works on whatever the filters match, so a word that is no option is an
                    // error.
                    case kArgument:
                        error = "unexpected argument '" + values[0] + "'";
                        return false;
                    case kStatsHelp:
                        parsed.m_bHelp = true;
                        return true;
                    case kStatsJson:
                        parsed.m_bJson = true;
                        return true;
                    case kStatsCsv:
                        bCsv = true;
                        return true;
                    case kStatsHtml:
                        // Stats takes an empty htmlFile to mean that no report is wanted, so an
                        // empty name must not get through.
                        if (values[0].empty()) {
                            error = "--html wants a file name";
                            return false;
                        }
                        htmlFile = values[0];
                        return true;
                    default:
                        return ParseValue(parsed, kStatsOptions[nId].m_pName, values[0], error);
                }
            },
            error)) {
        return false;
    }
    // Counts the chosen forms: --json with --csv gives 1 + 1 + 0 = 2 and is refused, one form
    // gives 1, and 0 means plain text. A request for help passes whatever else was given.
    if (int(parsed.m_bJson) + int(bCsv) + int(!htmlFile.empty()) > 1 && !parsed.m_bHelp) {
        error = "stats takes one of --json, --csv and --html FILE";
        return false;
    }
    return true;
}

// A register that fails in the middle of a command: its message, and the
// failure status.
int RegisterFailed(const std::string& error) {
    // ShowMessage is given Windows-1251, while the register's errors are UTF-8, hence the
    // conversion of the second part only.
    ShowMessage("Ошибка реестра протоколов:\r\n"_w + Utf8ToCp1251(error), MsgIcon::kError,
                "Ошибка"_w);
    return kExitFailed;
}

void PrintJson(const Json& list) {
    // Indented by two spaces, with Cyrillic letters written as they are. The replace handler puts
    // a substitute character in place of bytes that are not valid UTF-8; the library's default
    // would throw an exception, and one odd file name would cost the whole list.
    std::printf("%s\n", list.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

// One line of tab-separated fields. A tab, a line break or a backslash in a
// field (a file name may hold any of them) is written \t, \n, \r or \\, so
// that every line is one entry and every tab ends a field.
void PrintFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (i > 0) {
            line += '\t';
        }
        for (char c : field) {
            switch (c) {
                case '\t':
                    line += "\\t";
                    break;
                case '\n':
                    line += "\\n";
                    break;
                case '\r':
                    line += "\\r";
                    break;
                // Doubled so that the line can be read back without doubt: a backslash followed by
                // t in a file name comes out as \\t, and a real tab as \t.
                case '\\':
                    line += "\\\\";
                    break;
                default:
                    line += c;
            }
        }
    }
    line += '\n';
    // The line is built whole and written by its length, so even a zero byte in a field would not
    // cut it short.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

int Find(CProtocolRegister& reg, const ArchiveArgs& parsed) {
    std::vector<RegisterProtocol> found;
    std::string error;
    if (!reg.Find(parsed.m_Filter, found, error)) {
        return RegisterFailed(error);
    }
    if (parsed.m_bJson) {
        Json list = Json::array();
        for (const RegisterProtocol& entry : found) {
            // Paths are made by EntryPath in both forms of output. A protocol without a model
            // gives null here and "-" in the text, so the column never goes missing.
            list.push_back({{"path", EntryPath(reg, entry)},
                            {"saved", entry.m_SavedAt},
                            {"serialNumber", entry.m_Serial},
                            {"model", entry.m_nModel ? Json(*entry.m_nModel) : Json(nullptr)},
                            {"mode", entry.m_Mode},
                            {"surname", entry.m_Surname},
                            {"result", entry.m_Result},
                            {"sha256", entry.m_Sha256},
                            {"changedOutside", entry.ChangedOutside()}});
        }
        PrintJson(list);
    } else {
        for (const RegisterProtocol& entry : found) {
            std::vector<std::string> fields = {
                entry.m_SavedAt,
                entry.m_Serial,
                entry.m_nModel ? "M" + std::to_string(*entry.m_nModel) : "-",
                entry.m_Mode,
                entry.m_Result,
                entry.m_Surname,
                EntryPath(reg, entry)};
            // An eighth field that is there only for such protocols. It comes after the path, so
            // the first seven keep their places for a script that splits on tabs.
            if (entry.ChangedOutside()) {
                fields.push_back(kChangedOutsideWord);
            }
            PrintFields(fields);
        }
    }
    // With --json an empty array has been printed by now; the exit status alone separates no match
    // from some.
    return found.empty() ? kExitNothingFound : kExitPassed;
}

int History(CProtocolRegister& reg, const ArchiveArgs& parsed) {
    std::string relative;
    std::string error;
    std::vector<CorrectionEntry> entries;
    // The register knows a protocol by its path below the archive root, so the full name given is
    // translated first. A file this does not work for is reported as not found in the archive,
    // together with the root that was searched.
    if (!reg.RelativePath(parsed.m_Protocol, relative)) {
        ShowMessage(Utf8ToCp1251(parsed.m_Protocol) + ": "_w + "протокол не найден в архиве "_w +
                        Utf8ToCp1251(reg.ArchiveRoot()),
                    MsgIcon::kError, "Ошибка"_w);
        return kExitFailed;
    }
    if (!reg.History(relative, entries, error)) {
        return RegisterFailed(error);
    }
    if (parsed.m_bJson) {
        Json list = Json::array();
        for (const CorrectionEntry& entry : entries) {
            list.push_back(JournalObject(entry));
        }
        PrintJson(list);
    } else {
        for (const CorrectionEntry& entry : entries) {
            // Six fields on every line, with "-" where a correction kept no earlier version. A
            // protocol without corrections prints no lines, or an empty array with --json, and
            // still counts as success, unlike an empty find.
            PrintFields({entry.m_At, entry.m_User + "@" + entry.m_Host, entry.m_Field,
                         entry.m_OldValue, entry.m_NewValue,
                         entry.KeepsVersion() ? reg.AbsolutePath(entry.m_Kept) : "-"});
        }
    }
    return kExitPassed;
}

// --accept: the protocol's bytes taken as they are, with a correction of
// their own in the history.
int Accept(CProtocolRegister& reg, const std::string& path) {
    CorrectionEntry accepted;
    bool bNothing = false;
    std::string error;
    if (!AcceptProtocol(reg, path, accepted, bNothing, error)) {
        return RegisterFailed(error);
    }
    // Not an error: nothing needed accepting, and the exit status is the same as after a real
    // acceptance.
    if (bNothing) {
        std::printf("nothing to accept: %s is as the program wrote it\n", path.c_str());
    } else {
        std::printf("accepted %s: %s -> %s\n", path.c_str(),
                    accepted.m_ShaBefore.empty() ? "none" : accepted.m_ShaBefore.c_str(),
                    accepted.m_ShaAfter.c_str());
    }
    return kExitPassed;
}

int Verify(CProtocolRegister& reg, const ArchiveArgs& parsed) {
    VerifyReport report;
    std::string error;
    if (!VerifyArchive(reg, report, error)) {
        ShowMessage("Архив не удалось проверить:\r\n"_w + Utf8ToCp1251(error), MsgIcon::kError,
                    "Ошибка"_w);
        return kExitFailed;
    }
    if (parsed.m_bJson) {
        PrintJson(VerifyReportJson(report));
    } else {
        const std::string text = VerifyReportText(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    // Tested after the report is printed, so the findings are seen in any case. Something
    // unreadable outranks them in the status: the result is then a failure even if every other
    // protocol is whole.
    if (!report.m_Unreadable.empty()) {
        return kExitFailed;
    }
    return report.Whole() ? kExitPassed : kExitSomethingFound;
}

int Rebuild(CProtocolRegister& reg) {
    RebuildCounts counts;
    std::string error;
    if (!reg.Rebuild(counts, error)) {
        return RegisterFailed(error);
    }
    int nTaken = 0;
    // The second step, after the index is built. If it fails, the counts of the first step are not
    // printed, although that step has already succeeded.
    if (!TakeHistoryFromJournal(reg, nTaken, error)) {
        return RegisterFailed(error);
    }
    std::printf("indexed %d, unchanged %d, dropped %d\n", counts.m_nIndexed, counts.m_nUnchanged,
                counts.m_nDropped);
    if (nTaken > 0) {
        std::printf("corrections taken from the journal %d\n", nTaken);
    }
    // Named on the error output, so that the counts on standard output stay easy to parse. Skipped
    // files do not change the exit status.
    for (const std::string& skipped : counts.m_Skipped) {
        std::fprintf(stderr, "not indexed: %s\n", skipped.c_str());
    }
    return kExitPassed;
}

// A file that cannot be written: its message, and the failure status.
int WriteFailed(const char* pWhat, const std::string& error) {
    // Both parts are UTF-8 here and are converted together, so callers pass a plain literal and
    // not one marked _w.
    ShowMessage(Utf8ToCp1251(pWhat + error), MsgIcon::kError, "Ошибка"_w);
    return kExitFailed;
}

// The figures of the matches, or with --serial the history of that device;
// with --html their report in that file, which appears only when the report
// is complete.
int Stats(CProtocolRegister& reg, const ArchiveArgs& parsed, bool bCsv,
          const std::string& htmlFile) {
    std::string error;
    const bool bHtml = !htmlFile.empty();
    CExportFile file;
    // Created before the figures are collected, so a name that cannot be written is reported
    // without reading the register first. Until Commit succeeds, the report does not stand under
    // its final name.
    if (bHtml && !file.Create(htmlFile, error)) {
        return WriteFailed("Не удалось записать отчёт:\r\n", error);
    }
    std::string out;
    bool bNothing = false;
    // A serial number in the filter turns the figures of many protocols into the history of one
    // device, with functions of its own for each of the four forms.
    if (parsed.m_Filter.m_Serial) {
        DeviceHistory history;
        if (!CollectDeviceHistory(reg, parsed.m_Filter, history, error)) {
            return RegisterFailed(error);
        }
        out = bHtml ? DeviceReportHtml(history, parsed.m_Filter)
              : parsed.m_bJson
                  ? DeviceJson(history).dump(2, ' ', false, Json::error_handler_t::replace) + "\n"
              : bCsv ? DeviceCsv(history)
                     : DeviceText(history);
        bNothing = history.m_Protocols.empty();
    } else {
        // The report streams the values twice, the second time for its charts.
        StatisticsReportData data;
        // Both ways of collecting below put the figures into data, the HTML way together with what
        // its charts need, so the other forms can read them through this one name.
        const RegisterStatistics& figures = data.m_Figures;
        if (!(bHtml ? CollectStatisticsReport(reg, parsed.m_Filter, data, error)
                    : CollectRegisterStatistics(reg, parsed.m_Filter, data.m_Figures, error))) {
            return RegisterFailed(error);
        }
        out =
            bHtml ? StatisticsReportHtml(data, parsed.m_Filter)
            : parsed.m_bJson
                ? StatisticsJson(figures).dump(2, ' ', false, Json::error_handler_t::replace) + "\n"
            : bCsv ? CharacteristicsCsv(figures)
                   : StatisticsText(figures);
        // Zero protocols in total is what counts as nothing here, just as an empty list of
        // protocols does for a device.
        bNothing = figures.m_Total.m_nProtocols == 0;
    }
    // Text, JSON and CSV are printed even when nothing matched, so a script gets well-formed
    // output along with the status. An HTML report is written and committed only if something
    // matched, which leaves an earlier file of that name alone.
    if (!bHtml) {
        std::fwrite(out.data(), 1, out.size(), stdout);
    } else if (!bNothing && (!file.Write(out, error) || !file.Commit(error))) {
        return WriteFailed("Не удалось записать отчёт:\r\n", error);
    }
    // A report of nothing is not written: its fresh file goes with file.
    return bNothing ? kExitNothingFound : kExitPassed;
}

// The matches as a table in the file of --xlsx or --csv, which appears only
// when the table is complete.
int Export(CProtocolRegister& reg, const ArchiveArgs& parsed) {
    // Enough to choose the format, since the parser lets export through only with exactly one of
    // the two names.
    const bool bCsv = parsed.m_XlsxFile.empty();
    std::string error;
    int nRows = 0;
    if (!ExportTableFile(reg, parsed.m_Filter, bCsv ? parsed.m_CsvFile : parsed.m_XlsxFile,
                         bCsv ? TableFormat::kCsv : TableFormat::kXlsx, nRows, error)) {
        return WriteFailed("Не удалось записать таблицу:\r\n", error);
    }
    // Nothing is printed in this case; the exit status says it.
    if (nRows == 0) {
        return kExitNothingFound;
    }
    std::printf("%d protocols\n", nRows);
    return kExitPassed;
}

// What went wrong, with the lines that name each problem.
int BackupFailed(const std::string& error, const std::vector<std::string>& problems = {}) {
    // Written straight to the error output and not through ShowMessage, so the text stays UTF-8
    // and needs no conversion. Each problem goes on an indented line of its own.
    std::string text = "lumbra-cli: " + error;
    for (const std::string& problem : problems) {
        text += "\n  " + problem;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    return kExitFailed;
}

// The archive of the settings and this archive's rows of the register, as
// one copy in the folder given.
int Backup(const std::string& setting, const std::string& root, const std::string& dest) {
    std::string error;
    // Opened from the setting and the root directly, without a CBenchContext. The pointer owns the
    // register and closes it on every return.
    std::unique_ptr<CProtocolRegister> reg = OpenRegisterAt(setting, root, error);
    if (reg == nullptr) {
        return BackupFailed(error);
    }
    SettleOpenedRegister(*reg);
    BackupResult result;
    if (!BackupArchive(*reg, RegisterLocationOf(setting), dest, result, error)) {
        return BackupFailed(error);
    }
    // Notes accompany a copy that succeeded. They go to the error output and leave the status at
    // done.
    for (const std::string& note : result.m_Notes) {
        std::fprintf(stderr, "lumbra-cli: %s\n", note.c_str());
    }
    std::printf("%d files, %d protocols, %d corrections in %s\n", result.m_nFiles,
                result.m_nProtocols, result.m_nCorrections, dest.c_str());
    // For a register on a PostgreSQL server the copy covers only part of what the server holds,
    // and the user is told so. Other registers need no such remark.
    if (reg->Connection().Engine() == SqlEngine::kPostgres) {
        std::printf(
            "the copy holds this bench's rows of the register; the server itself is "
            "backed up by its own tools\n");
    }
    return kExitPassed;
}

// A copy into the empty archive root of the settings and their register.
int Restore(const std::string& setting, const std::string& root, const std::string& source) {
    std::string error;
    // The root is there before the register names the archive by its real
    // path: the same name as every later program gives it.
    std::error_code failure;
    // True only when this call made the folder, which is what allows a failed restore to take it
    // away again. A root that was there before is never removed.
    const bool bMade = std::filesystem::create_directories(root, failure);
    // Shared by both failures below. It reads error at the moment it is called, so it prints the
    // message of the step that failed. Removing a folder that holds something fails without harm,
    // and the code for that is ignored.
    auto failed = [&](const std::vector<std::string>& problems) {
        if (bMade) {
            std::filesystem::remove(root, failure);  // only while it is empty
        }
        return BackupFailed(error, problems);
    };
    // Not settled first: nothing of the archive may be there but a restore's.
    std::unique_ptr<CProtocolRegister> reg = OpenRegisterAt(setting, root, error);
    if (reg == nullptr) {
        return failed({});
    }
    RestoreResult result;
    if (!RestoreArchive(*reg, source, result, error)) {
        // The problems found in the copy are listed one by one beneath the error; the failure to
        // open the register above has none to list.
        return failed(result.m_Problems);
    }
    // The added words tell that this run completed an earlier restore that had been cut off,
    // rather than starting a new one.
    std::printf("%s%d files, %d protocols, %d corrections from %s\n",
                result.m_bFinished ? "the restore cut off before is finished: " : "",
                result.m_nFiles, result.m_nProtocols, result.m_nCorrections, source.c_str());
    return kExitPassed;
}

// Printed only ahead of the help for all commands; the help of a single command begins with
// "Usage:" instead.
constexpr const char* kArchiveAbout =
    R"(
Archive commands (the protocol register, an index over the archive folder
ArchCatalog; the setting Register names a PostgreSQL database by its
connection string, empty means the SQLite register in the per-user data
folder):
)";

// Each command's usage and what it does.
constexpr std::pair<const char*, const char*> kArchiveUsage[] = {
    {"find", R"(  lumbra-cli archive find [--serial N] [--from DATE] [--to DATE]
                 [--surname TEXT] [--mode otk|poverka] [--result passed|failed]
                 [--json]
                  the stored protocols that match every option given, newest
                  first: time of saving, serial number, model, mode, result,
                  surname and path, tab-separated (a tab, a line break or a
                  backslash in a field as \t, \n, \r, \\; DATE: 1.3.2006,
                  1/3/2006, 1-3-2006 or 2006-03-01, both ends included;
                  --surname matches a part in any case); files new, changed or
                  removed since they were indexed are indexed or dropped first
)"},
    {"stats", R"(  lumbra-cli archive stats [--serial N] [--from DATE] [--to DATE]
                 [--surname TEXT] [--mode otk|poverka] [--result passed|failed]
                 [--json | --csv | --html FILE]
                  the figures of the matching protocols (the options of find):
                  per characteristic (operation, heat input, element) the
                  count, mean, sample standard deviation, least and greatest
                  value, the values out of range, Cp and Cpk with their
                  colour band (from 25 values on) and the share of the
                  tolerance used by the worst value; the yield per day,
                  operator, model and mode, the first-pass yield and the
                  Pareto of the failing characteristics. With --serial, that
                  device's values in time order against their ranges. --json
                  carries every figure; --csv gives the characteristics (or
                  the device's values) for a spreadsheet: UTF-8 with a BOM,
                  ";" between fields, a decimal comma. --html writes FILE:
                  the report as one HTML document in UTF-8 (the tables, for
                  each characteristic a histogram with the limits and an
                  individuals chart of its latest 300 values with the mean,
                  ±3σ and the range; the yield per day; with --serial each
                  characteristic's drift across the device's protocols), a
                  page a section when printed or exported to PDF (lumbra
                  --export-pdf FILE OUT.pdf). FILE appears only when the
                  report is complete; nothing matched leaves it as it was
)"},
    {"export", R"(  lumbra-cli archive export [--serial N] [--from DATE] [--to DATE]
                 [--surname TEXT] [--mode otk|poverka] [--result passed|failed]
                 --xlsx FILE | --csv FILE
                  the protocols that match (the options of find) as a table,
                  one row a protocol, oldest first: Время, Зав. №, Модель,
                  Режим, Оператор, Результат, Файл, then for each element of
                  each operation checked in any of them its value ("Оп. 1
                  t1.1, °C") and verdict ("Оп. 1 t1.1: вывод"). --xlsx: one
                  sheet, numbers and dates as such, the heading frozen with an
                  auto-filter, values out of range filled red. --csv: UTF-8
                  with a byte-order mark, ";" between fields, CR LF, a decimal
                  comma, the time as 01.03.2006 10:15:00, fields with ";", '"'
                  or a line break quoted as RFC 4180. FILE appears only when
                  the table is complete; nothing matched leaves it as it was
)"},
    {"history", R"(  lumbra-cli archive history PROTOCOL [--json]
                  the corrections of a stored protocol, oldest first, with the
                  previous version kept for each
)"},
    {"rebuild", R"(  lumbra-cli archive rebuild [--accept PROTOCOL]
                  indexes every protocol of the archive anew where it changed
                  and drops the entries of files that are gone; a file it
                  cannot index (a link that loops, a name not in UTF-8) is
                  named on the error output and the rest is indexed. The
                  corrections that corrections.journal records and the
                  register lacks are entered ("corrections taken from the
                  journal N"). A protocol whose bytes differ from those the
                  program last wrote stays changed outside the program: with
                  --accept, only PROTOCOL is indexed, its bytes taken as they
                  are on purpose, and its history gets a correction of field
                  "accepted" (who, when, the hashes before and after)
)"},
    {"verify", R"(  lumbra-cli archive verify [--json]
                  checks every protocol of the archive (quiet day folders
                  too), every kept version under history/ and the chain of
                  corrections.journal against the register, and names each
                  finding by its class: без изменений, изменен вне программы,
                  отсутствует, нет в реестре, нет сохраненной версии в
                  history/, цепочка журнала исправлений нарушена (with the
                  first line where it breaks), журнал исправлений укорочен,
                  реестр расходится с архивом. Changes nothing. Exit status 0
                  when all is whole, 1 when something is reported, 2 when it
                  could not check
)"},
    {"backup", R"(  lumbra-cli archive backup DEST
                  copies the archive (its folders, history/ and
                  corrections.journal) with this archive's rows of the
                  register into the new or empty folder DEST, as of one moment
                  while others go on saving and correcting; a SQLite register
                  also as a whole file. DEST/MANIFEST, written last, names
                  every file with its SHA-256; the copy is checked against it
)"},
    {"restore", R"(  lumbra-cli archive restore SRC
                  checks the copy in SRC against its manifest (a damaged or
                  partial copy is refused with each problem named), then
                  restores it into the archive root, which must be missing or
                  empty, and the register, which must hold nothing of the
                  archive; a restore cut off is finished by running it again
)"},
    {"save", R"(  lumbra-cli archive save PROTOCOL [--mode otk|poverka] [--replace]
                  files PROTOCOL into the day folder of the mode (default:
                  PoverkaMode) under the suggested name, as the window's save
                  does, with its run record and trace; prints where it went.
                  A stored protocol of that name is replaced only with
                  --replace (the window asks first)
)"},
    {"edit", R"(  lumbra-cli edit PROTOCOL --serial N | --surname TEXT
                  corrects the serial number or the surname in PROTOCOL as the
                  window's corrections do; a protocol of the archive keeps its
                  previous version under history/ and gets a line in
                  corrections.journal of the archive root
)"},
};

// Ends every help text, whether for one command or for all, and has to agree with the statuses the
// functions above return.
constexpr const char* kArchiveExit =
    R"(  Their messages go to standard error as the window shows them. Exit status:
  0 done, 1 find, stats or export matched nothing or verify reported something, 2 failed
  (after its message), 64 usage error.
)";

// The help of one command, or of them all when command is empty.
std::string ArchiveHelpOf(const std::string& command) {
    std::string text = command.empty() ? kArchiveAbout : "Usage:\n";
    // An empty command takes every entry in the order of the table, a named one just its own. A
    // command added to the parsers needs an entry here too, or its --help shows only the heading
    // and the exit statuses.
    for (const auto& [pCommand, pUsage] : kArchiveUsage) {
        if (command.empty() || command == pCommand) {
            text += pUsage;
        }
    }
    return text + kArchiveExit;
}

}  // namespace

// Looks at the first word only; what follows is checked by the parsers, which report mistakes as
// usage errors. Call it before RunArchiveCommand, which expects a list that passes this test.
bool IsArchiveCommand(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "archive" || args[0] == "edit");
}

int RunArchiveCommand(const std::vector<std::string>& args, CSettingsStore& settings) {
    ArchiveArgs parsed;
    std::string error;
    bool bCsv = false;
    std::string htmlFile;
    // Whichever parser runs, parsed is complete and consistent after this, and the code below
    // relies on its checks without repeating them.
    if (!(IsStatsCommand(args) ? ParseStatsArgs(args, parsed, bCsv, htmlFile, error)
                               : ParseArchiveArgs(args, parsed, error))) {
        return Usage(error);
    }
    // Answered before the settings are read or a register is opened, so help works even when the
    // register cannot be reached.
    if (parsed.m_bHelp) {
        std::fputs(ArchiveHelpOf(parsed.m_Command).c_str(), stdout);
        return kExitPassed;
    }
    // From here to the end of the function, messages go to the terminal. The sink is declared
    // first so that it is destroyed last and outlives the object that puts it in place.
    CTerminalMessageSink sink;
    CScopedMessageSink scoped(sink);
    // Handled before the bench context exists, because both open the register themselves. Restore
    // in particular must find nothing of the archive in it.
    if (parsed.m_Command == "backup" || parsed.m_Command == "restore") {
        // Settings are stored in Windows-1251 and the register's location is wanted in UTF-8, so
        // the text is converted here and again in the function given to CBenchContext.
        const std::string setting = Cp1251ToUtf8(settings.ReadString(kKeyRegister, ""));
        const std::string root = settings.ReadPath(kKeyArchCatalog, DefaultArchCatalog());
        return parsed.m_Command == "backup" ? Backup(setting, root, parsed.m_Protocol)
                                            : Restore(setting, root, parsed.m_Protocol);
    }
    // A mode on the command line wins over the stored one, which is read with its default.
    CCliReportHost host(settings, parsed.m_nReportMode.value_or(
                                      settings.ReadInt(kKeyPoverkaMode, kDefPoverkaMode)));
    CBenchContext bench(
        [&settings] { return Cp1251ToUtf8(settings.ReadString(kKeyRegister, "")); });
    // One object plays all three parts: the view, the dialogs and the environment. It is declared
    // before bench and so outlives it.
    bench.OpenDocuments(host, host, host);
    // Has to be set before the save runs, since AskSavePath reads it during that call.
    host.m_bReplace = parsed.m_bReplace;

    if (parsed.m_Command == "save" || parsed.m_Command == "edit") {
        // The document commands work on the protocol on view, so the file named has to be shown
        // before bench.Run.
        host.Show(parsed.m_Protocol);
        if (parsed.m_Command == "save") {
            if (!bench.Run(DocumentCommand::kSave)) {
                // The host cancelled the dialog without a message, so the reason is given here.
                // Other failures add nothing at this point.
                if (host.m_bRefusedReplace) {
                    std::fprintf(stderr, "lumbra-cli: %s is there already; --replace replaces it\n",
                                 CReportArchive::WithHtmExtension(host.m_SavedPath).c_str());
                }
                return kExitFailed;
            }
            // The suggested name may lack its extension, so it is added as for the refusal above,
            // and both lines name the file in the same form.
            std::printf("%s\n", CReportArchive::WithHtmExtension(host.m_SavedPath).c_str());
            return kExitPassed;
        }
        // The dialogs work in Windows-1251. A serial number that passed the parser needs no
        // conversion, while a surname comes from the command line as UTF-8 and does.
        host.m_Value = parsed.m_Serial ? *parsed.m_Serial : Utf8ToCp1251(*parsed.m_Surname);
        int nDone = bench.Run(parsed.m_Serial ? DocumentCommand::kChangePriborNo
                                              : DocumentCommand::kChangeFamily);
        return nDone ? kExitPassed : kExitFailed;
    }
    // Fetched only now, since save and edit have already returned. A null pointer comes with its
    // reason in error, and the functions below take a reference, so it has to be caught here.
    CProtocolRegister* pRegister = bench.Register().Get(error);
    if (pRegister == nullptr) {
        ShowMessage("Реестр протоколов недоступен:\r\n"_w + Utf8ToCp1251(error), MsgIcon::kError,
                    "Ошибка"_w);
        return kExitFailed;
    }
    if (parsed.m_Command == "find") {
        return Find(*pRegister, parsed);
    }
    if (parsed.m_Command == "history") {
        return History(*pRegister, parsed);
    }
    if (parsed.m_Command == "stats") {
        return Stats(*pRegister, parsed, bCsv, htmlFile);
    }
    if (parsed.m_Command == "export") {
        return Export(*pRegister, parsed);
    }
    if (parsed.m_Command == "verify") {
        return Verify(*pRegister, parsed);
    }
    // Only rebuild is left: every other command has returned above, and the parsers refuse unknown
    // ones. With --accept the single protocol is taken as it is and the archive is not rebuilt.
    return parsed.m_Accept.empty() ? Rebuild(*pRegister) : Accept(*pRegister, parsed.m_Accept);
}

std::string ArchiveHelpText() {
    // The empty command asks ArchiveHelpOf for the text of all commands, the same that "archive
    // --help" prints.
    return ArchiveHelpOf({});
}

}  // namespace lumbra
