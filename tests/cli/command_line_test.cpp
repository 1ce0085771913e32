// The command lines of lumbra-cli, lumbra-sim and lumbra: the reader they
// share, the values each takes in either form, and what each program
// answers to a line, its exit status and its message.

#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "sim/sim_options.h"
#include "tests/documents/temp_folder.h"
#include "tests/support/child_process.h"
#include "ui/app_options.h"

namespace lumbra {
namespace {

// What the reader hands on, one "id=value,value" word per option or argument.
TEST(CommandLine, ReaderSplitsOptionsValuesAndArguments) {
    // Each entry gives an id, the long name, the short name or null, the number of values, and
    // optionally a message of its own for missing values and a flag that ends the reading. That
    // flag is why "--bogus" after "--stop" is not refused below.
    const CommandOption options[] = {
        {1, "--flag", "-f", 0},
        {2, "--one", nullptr, 1},
        {3, "--two", nullptr, 2, "--two wants two files"},
        {4, "--stop", nullptr, 0, nullptr, true},
    };
    // The texts are for an unknown word, a missing value and an unwanted value, in that order. A
    // long name is filled in without its value, so "--bogus=1" is reported as "--bogus", while
    // "-f=1" is no long name and is reported whole.
    const CommandLineWords words = {"unknown '{}'", "{} lacks its value", "{} takes none"};
    const struct {
        std::vector<std::string> m_Args;
        const char* m_pRead;   // what was taken, in order
        const char* m_pError;  // empty: the line is taken
    } cases[] = {
        {{"--one", "a", "-f", "x"}, "2=a 1= -1=x ", ""},
        {{"--one=a", "--one=", "--one==b"}, "2=a 2= 2==b ", ""},
        // A value is the next argument as it is, dashes and all.
        {{"--one", "--flag", "--one", "-"}, "2=--flag 2=- ", ""},
        {{"--two", "a", "b", "--two=c", "d"}, "3=a,b 3=c,d ", ""},
        {{"-", "--stop", "--bogus"}, "-1=- 4= ", ""},
        {{"--bogus"}, "", "unknown '--bogus'"},
        {{"--bogus=1"}, "", "unknown '--bogus'"},
        {{"-x", "--one", "a"}, "", "unknown '-x'"},
        // "=" belongs to long names only.
        {{"-f=1"}, "", "unknown '-f=1'"},
        {{"--flag=1"}, "", "--flag takes none"},
        {{"x", "--one"}, "-1=x ", "--one lacks its value"},
        {{"--two", "a"}, "", "--two wants two files"},
        {{"--two=a"}, "", "--two wants two files"},
    };
    for (const auto& c : cases) {
        std::string read;
        std::string error;
        // The callback runs while the line is being read, so words before the faulty one have
        // already been handed on: "x --one" yields "-1=x " and then the error. It accepts
        // everything here, so a refusal comes from the reader itself.
        const bool bTaken = ReadCommandLine(
            c.m_Args, 0, options, words,
            [&read](int nId, const std::vector<std::string>& values, std::string&) {
                // A plain argument arrives with the id -1. For "--two=c d" the id 3 comes with two
                // values and becomes "3=c,d " with its closing blank.
                read += std::to_string(nId) + "=";
                for (std::size_t i = 0; i < values.size(); ++i) {
                    read += (i ? "," : "") + values[i];
                }
                read += " ";
                return true;
            },
            error);
        EXPECT_EQ(bTaken, *c.m_pError == '\0') << c.m_Args[0];
        EXPECT_EQ(error, c.m_pError) << c.m_Args[0];
        EXPECT_EQ(read, c.m_pRead) << c.m_Args[0];
    }
}

// Every option with a value reads the same as "--opt value" and "--opt=value".
TEST(CommandLine, EveryValueOptionTakesEitherForm) {
    // Builds the second form from the first, so both carry the same values: "run --hm21 /dev/a"
    // becomes "run --hm21=/dev/a". --json and --pace take no value and stay as they are.
    auto twice = [](std::vector<std::string> spaced) {
        std::vector<std::string> joined;
        for (std::size_t i = 0; i < spaced.size(); ++i) {
            // The last word has nothing after it to join, and without the bounds check the next
            // access would run past the end.
            const bool bValue = spaced[i].rfind("--", 0) == 0 && i + 1 < spaced.size() &&
                                spaced[i] != "--json" && spaced[i] != "--pace";
            joined.push_back(bValue ? spaced[i] + "=" + spaced[i + 1] : spaced[i]);
            // The joined value is skipped, or it would appear a second time as an argument.
            i += bValue ? 1 : 0;
        }
        return std::pair(spaced, joined);
    };
    // Some values could be mistaken for syntax: "/dev/b=c" has to be split at the first "=" alone,
    // "-r.json" begins with a dash, and the empty trace path turns into "--trace=" in the joined
    // form.
    const auto [cliSpaced, cliJoined] = twice({"run",      "--hm21",
                                               "/dev/a",   "--rg40",
                                               "/dev/b=c", "--net",
                                               "1",        "--serial",
                                               "42",       "--surname",
                                               "Петров",   "--mode",
                                               "otk",      "--countdown-seconds",
                                               "7",        "--report",
                                               "r.htm",    "--record",
                                               "-r.json",  "--trace",
                                               "",         "--json"});
    for (const auto& args : {cliSpaced, cliJoined}) {
        CliOptions o;
        std::string error;
        ASSERT_TRUE(ParseCliOptions(args, o, error)) << args[1] << ": " << error;
        EXPECT_EQ(o.m_Hm21Device, "/dev/a");
        EXPECT_EQ(o.m_Rg40Device, "/dev/b=c");
        EXPECT_EQ(o.m_NetAddress, "1");
        EXPECT_EQ(o.m_SerialNumber, "42");
        EXPECT_EQ(o.m_Surname, "Петров");
        EXPECT_EQ(o.m_nReportMode, 0);
        EXPECT_EQ(o.m_nCountdownSeconds, 7);
        EXPECT_EQ(o.m_ReportPath, "r.htm");
        EXPECT_EQ(o.m_RecordPath, "-r.json");
        EXPECT_EQ(o.m_TracePath, "");
        EXPECT_TRUE(o.m_bJson);
    }
    const auto [simSpaced, simJoined] = twice({"--scenario", "s.json", "--model", "4", "--address",
                                               "255", "--link-dir", "d", "--trace", "t", "--pace"});
    for (const auto& args : {simSpaced, simJoined}) {
        SimOptions o;
        std::string error;
        ASSERT_TRUE(ParseSimOptions(args, o, error)) << args[0] << ": " << error;
        EXPECT_EQ(o.m_ScenarioPath, "s.json");
        EXPECT_EQ(o.m_nModel, 4);
        EXPECT_EQ(o.m_nAddress, 255);
        EXPECT_EQ(o.m_Serve.m_LinkDir, "d");
        EXPECT_EQ(o.m_Serve.m_TracePath, "t");
        EXPECT_TRUE(o.m_Serve.m_bPace);
    }
    // The first list names its type so that the braces can be deduced as a list of string vectors;
    // the second list then converts to it. In both, the word left after the options is the
    // document.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--countdown-seconds", "3", "--report", "r.htm", "doc.htm"},
          {"--countdown-seconds=3", "--report=r.htm", "doc.htm"}}) {
        AppOptions o;
        std::string error;
        ASSERT_TRUE(ParseAppOptions(args, o, error)) << args[0] << ": " << error;
        EXPECT_EQ(o.m_nCountdownSeconds, 3);
        EXPECT_EQ(o.m_ReportPath, "r.htm");
        EXPECT_EQ(o.m_DocumentPath, "doc.htm");
    }
    AppOptions o;
    std::string error;
    // This option takes two values: the first may be joined with "=", and the second is still the
    // next argument. WantsPdfExport gets the raw line and has to recognise the joined form as
    // well.
    ASSERT_TRUE(ParseAppOptions({"--export-pdf=p.htm", "o.pdf"}, o, error)) << error;
    EXPECT_EQ(o.m_ExportInput, "p.htm");
    EXPECT_EQ(o.m_ExportOutput, "o.pdf");
    EXPECT_TRUE(WantsPdfExport({"--export-pdf=p.htm", "o.pdf"}));
}

// What each program answers: its exit status, and the start of its standard
// output (a help) or its whole error output.
TEST(CommandLine, EachProgramAnswersEachLine) {
    const std::string cli = LUMBRA_CLI_PATH;
    const std::string sim = LUMBRA_SIM_PATH;
    const std::string app = LUMBRA_PATH;
    const std::string tryCli = "\nTry 'lumbra-cli --help'.\n";
    // Settings, data and the window system's runtime folder of their own.
    test::CTempFolder home;
    // Qt's offscreen platform lets the window program start where there is no display.
    const std::vector<std::string> env = {
        "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home / "config",
        "XDG_DATA_HOME=" + home / "data", "XDG_RUNTIME_DIR=" + home.Path(),
        "QT_QPA_PLATFORM=offscreen"};
    // Wrong lines end with 64 in lumbra-cli and lumbra but with 2 in lumbra-sim, while a help ends
    // with 0 even after another valid option, as in "run --net=1 -h". The date 31.02.2026 has a
    // permitted form but names no real day, and is refused all the same.
    const struct {
        // The table refers to the three path strings above, which therefore have to outlive it.
        const std::string& m_Program;
        std::vector<std::string> m_Args;
        int m_nExit;
        std::string m_Out;  // the start of standard output
        std::string m_Err;  // all of standard error
    } cases[] = {
        {cli, {"run", "--help"}, 0, "Usage:\n  lumbra-cli run [--hm21 DEVICE]", ""},
        {cli, {"run", "--net=1", "-h"}, 0, "Usage:\n  lumbra-cli run [--hm21 DEVICE]", ""},
        {cli, {"ports", "--help"}, 0, "Usage:\n  lumbra-cli ports [DEVICE...]\n", ""},
        {cli, {"archive", "--help"}, 0, "\nArchive commands (the protocol register", ""},
        {cli,
         {"archive", "find", "--help"},
         0,
         "Usage:\n  lumbra-cli archive find [--serial N]",
         ""},
        {cli, {"archive", "find", "--serial=1", "-h"}, 0, "Usage:\n  lumbra-cli archive find", ""},
        {cli, {"archive", "history", "--help"}, 0, "Usage:\n  lumbra-cli archive history", ""},
        {cli, {"archive", "rebuild", "--help"}, 0, "Usage:\n  lumbra-cli archive rebuild", ""},
        {cli, {"archive", "save", "-h"}, 0, "Usage:\n  lumbra-cli archive save PROTOCOL", ""},
        {cli, {"edit", "--help"}, 0, "Usage:\n  lumbra-cli edit PROTOCOL", ""},
        {cli, {"run", "--bogus"}, 64, "", "lumbra-cli: unknown option '--bogus'" + tryCli},
        {cli, {"run", "--bogus=1"}, 64, "", "lumbra-cli: unknown option '--bogus'" + tryCli},
        {cli, {"run", "--hm21"}, 64, "", "lumbra-cli: option --hm21 needs a value" + tryCli},
        {cli, {"run", "--json=yes"}, 64, "", "lumbra-cli: option --json takes no value" + tryCli},
        {cli, {"run", "stray"}, 64, "", "lumbra-cli: unexpected argument 'stray'" + tryCli},
        {cli,
         {"run", "--net=300"},
         64,
         "",
         "lumbra-cli: --net takes a number 0..255 in digits, not '300'" + tryCli},
        {cli, {"ports", "--all"}, 64, "", "lumbra-cli: unknown option '--all' of ports" + tryCli},
        {cli,
         {"archive", "find", "--replace"},
         64,
         "",
         "lumbra-cli: unknown option '--replace' for find" + tryCli},
        {cli,
         {"archive", "find", "--from"},
         64,
         "",
         "lumbra-cli: option --from needs a value" + tryCli},
        {cli,
         {"archive", "find", "--from=31.02.2026"},
         64,
         "",
         "lumbra-cli: --from wants a date as 1.3.2006, 1/3/2006, 1-3-2006 or 2006-03-01, not "
         "'31.02.2026'" +
             tryCli},
        {sim, {"--help"}, 0, "Usage: lumbra-sim [--scenario FILE]", ""},
        {sim, {"--bogus"}, 2, "", "lumbra-sim: unknown argument \"--bogus\" (see --help)\n"},
        {sim, {"--model"}, 2, "", "lumbra-sim: --model needs a value\n"},
        {sim, {"--model=300"}, 2, "", "lumbra-sim: --model needs a number 0..255, not \"300\"\n"},
        {sim, {"--pace=1"}, 2, "", "lumbra-sim: --pace takes no value\n"},
        {app, {"--bogus"}, 64, "", "lumbra: unknown option '--bogus'\nTry 'lumbra --help'.\n"},
        {app,
         {"--countdown-seconds=x"},
         64,
         "",
         "lumbra: --countdown-seconds wants a number of seconds, not 'x'\nTry 'lumbra --help'.\n"},
        {app, {"--report="}, 64, "", "lumbra: --report wants a file name\nTry 'lumbra --help'.\n"},
        {app,
         {"--version=1"},
         64,
         "",
         "lumbra: option --version takes no value\nTry 'lumbra --help'.\n"},
    };
    for (const auto& c : cases) {
        // Names the case in a failure. The folder is cut off the program's path; without a slash
        // rfind gives npos, whose increment wraps to 0 and keeps the whole name.
        const std::string line =
            c.m_Program.substr(c.m_Program.rfind('/') + 1) + " " + testing::PrintToString(c.m_Args);
        test::ProcessResult r = test::RunProcess(c.m_Program, c.m_Args, env, {}, 60);
        EXPECT_EQ(r.m_nExitCode, c.m_nExit) << line << "\n" << r.m_Err;
        // Just as much output is compared as the table gives, so a help may grow at its end
        // without touching the case. A shorter output compares unequal and does not throw, as
        // substr starts at 0.
        EXPECT_EQ(r.m_Out.substr(0, c.m_Out.size()), c.m_Out) << line;
        // An empty start would match any output, so for refused lines the output is also checked
        // to be empty.
        if (c.m_Out.empty()) {
            EXPECT_EQ(r.m_Out, "") << line;
        }
        // Standard error is compared whole, so a help must leave it empty and a stray warning from
        // a library fails the case.
        EXPECT_EQ(r.m_Err, c.m_Err) << line;
    }
}

}  // namespace
}  // namespace lumbra
