// lumbra-cli as a user runs it: a real process against lumbra-sim, its exit
// status, its standard output and standard error.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "settings/settings_store.h"
#include "tests/cli/cli_folder.h"
#include "tests/sim/sim_process.h"
#include "tests/support/child_process.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::CSimProcess;
using test::ProcessResult;
using test::RunProcess;

// Trailing newlines go first, or the part after the last one would be empty: "a\nb\n" is cut to
// "a\nb" and gives "b". A text without a newline comes back whole, and one of newlines alone gives
// an empty string.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    std::size_t at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// Runs the real lumbra-cli against a simulator of its own. m_pSim is empty until StartSim has run,
// and RunArgs and Run read the device paths from it, so a test that uses them calls StartSim
// first.
class Cli : public test::CCliFolder {
  protected:
    // The simulator is let go before the base class deletes the folder, because its scenario file
    // lies there.
    void TearDown() override {
        m_pSim.reset();
        CCliFolder::TearDown();
    }

    void StartSim(const std::string& scenario) {
        std::vector<std::string> args;
        if (!scenario.empty()) {
            // The temporary stream closes at the end of this statement, so the scenario is fully
            // written before the simulator is started with its path.
            std::ofstream(m_Dir + "/scenario.json") << scenario;
            args = {"--scenario", m_Dir + "/scenario.json"};
        }
        m_pSim = std::make_unique<CSimProcess>(args);
        ASSERT_TRUE(m_pSim->Ready());
    }
    std::vector<std::string> RunArgs(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {
            "run",   "--hm21", m_pSim->Hm21Path(),    "--rg40", m_pSim->Rg40Path(),
            "--net", "0",      "--countdown-seconds", "0",      "--report",
            Report()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    ProcessResult Run(std::vector<std::string> extra, const std::string& input = {}) {
        return RunProcess(LUMBRA_CLI_PATH, RunArgs(extra), m_Env, input);
    }
    std::string Report() const { return m_Dir + "/protocol.htm"; }

    std::unique_ptr<CSimProcess> m_pSim;
};

TEST_F(Cli, HelpExplainsEveryOption) {
    ProcessResult r = RunProcess(LUMBRA_CLI_PATH, {"--help"}, m_Env);
    EXPECT_EQ(r.m_nExitCode, 0);
    for (const char* word : {"--hm21", "--rg40", "--net", "--serial", "--surname", "--mode",
                             "--countdown-seconds", "--report", "Exit status", "64"}) {
        EXPECT_NE(r.m_Out.find(word), std::string::npos) << word;
    }
}

TEST_F(Cli, UsageErrorsExitWith64) {
    // The empty list is a line without a command, and "--hm21" ends its line without a value. No
    // simulator is started: the refusal has to come before a device is needed.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"run", "--net", "300"},
        {"run", "--net", "1a"},
        {"run", "--mode", "both"},
        {"run", "--countdown-seconds", "-1"},
        {"run", "--bogus", "1"},
        {"run", "--hm21"},
        {"run", "--serial", "<script>alert(1)</script>"},
        {"run", "--serial", "12a34"},
    };
    for (const auto& args : cases) {
        ProcessResult r = RunProcess(LUMBRA_CLI_PATH, args, m_Env);
        EXPECT_EQ(r.m_nExitCode, 64) << (args.empty() ? "(none)" : args.back());
        // Searching backwards from position 0 can match at the start alone, so a result of 0 means
        // that the message begins with the program's name.
        EXPECT_EQ(r.m_Err.rfind("lumbra-cli: ", 0), 0u) << r.m_Err;
        EXPECT_TRUE(r.m_Out.empty());
    }
}

TEST_F(Cli, APassingRunEndsWithTheProtocolPath) {
    StartSim("");
    ProcessResult r = Run({"--serial", "4711", "--surname", "Петров", "--mode", "poverka"});
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_EQ(LastLine(r.m_Out), Report());
    EXPECT_NE(r.m_Out.find("Операция №1\nПолучение модели HM21\n"), std::string::npos);
    EXPECT_NE(r.m_Out.find("Поверка\nзавершена\nуспешно\n"), std::string::npos);
    EXPECT_TRUE(r.m_Err.empty()) << r.m_Err;
    std::ifstream in(Report(), std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function. The
    // iterators copy the bytes unformatted, so the 1251 text reaches the searches below unchanged.
    std::string protocol((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(protocol.find("4711"), std::string::npos);
    // The surname is given in UTF-8, two bytes a letter, and has to arrive in the protocol as one
    // byte a letter: six letters, six bytes from CF to E2.
    EXPECT_NE(protocol.find("\xCF\xE5\xF2\xF0\xEE\xE2"), std::string::npos);  // Петров, 1251
    EXPECT_NE(protocol.find("\xCF\xCE\xC2\xC5\xD0\xCA\xC8"), std::string::npos);  // ПОВЕРКИ
}

TEST_F(Cli, AValueOutOfToleranceExitsWith1AndStillWritesTheProtocol) {
    // One reading is forced to 70, which is out of tolerance, yet the run goes through to its end.
    // Status 2 in the next test is for a run that breaks off.
    StartSim(R"({"elements": {"t1.1": {"value": 70.0}}})");
    ProcessResult r = Run({});
    EXPECT_EQ(r.m_nExitCode, 1) << r.m_Err;
    EXPECT_EQ(LastLine(r.m_Out), Report());
    EXPECT_TRUE(fs::exists(Report()));
    EXPECT_NE(r.m_Out.find("Значения вне допусков (Операция №1):\nt1 Тв1= 70"), std::string::npos)
        << r.m_Out;
    EXPECT_NE(r.m_Out.find("Процедура\nзавершена\nне успешно\n"), std::string::npos);
}

TEST_F(Cli, AFailedRunExitsWith2WithoutAProtocol) {
    StartSim(R"({"faults": [{"request": "poverka", "action": "exception", "code": 2}]})");
    ProcessResult r = Run({});
    EXPECT_EQ(r.m_nExitCode, 2);
    EXPECT_NE(r.m_Err.find("Lumbra (error):\nОтрицательный ответ от прибора на команду "
                           "'ПОВЕРКА'!\n"),
              std::string::npos)
        << r.m_Err;
    EXPECT_NE(LastLine(r.m_Out), Report());
    EXPECT_FALSE(fs::exists(Report()));
}

TEST_F(Cli, TheConnectionMessageGoesOnAtTheEndOfInput) {
    StartSim(R"({"model": 4})");
    // The empty input makes the prompt meet the end of input at once, which counts as consent and
    // not as a stop. CliStopAtThePrompt holds the input open to reach the other outcome.
    ProcessResult r = Run({}, "");
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_NE(r.m_Err.find("Выполните необходимые подключения для поверки по текущим значениям!"),
              std::string::npos);
    EXPECT_EQ(LastLine(r.m_Out), Report());
}

TEST_F(Cli, OptionsNotGivenComeFromTheSettings) {
    StartSim(R"({"address": 7})");
    CSettingsStore settings(m_Dir + "/config/Lumbra/Lumbra.ini");
    // The lookup takes two steps: the setting gives a COM number, 3 for the HM21, and the port map
    // turns 3 into the simulator's device path. Without the second entry the number would not lead
    // to the simulator.
    settings.WriteInt(kKeyCommNumHM21, 3);
    settings.WriteInt(kKeyCommNumRG40, 5);
    settings.WritePortPath(3, m_pSim->Hm21Path());
    settings.WritePortPath(5, m_pSim->Rg40Path());
    settings.WriteString(kKeyNetNum, "7");
    settings.WriteString(kKeyPriborNo, "31337");
    ProcessResult r = RunProcess(LUMBRA_CLI_PATH,
                                 {"run", "--countdown-seconds", "0", "--report", Report()}, m_Env);
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    std::ifstream in(Report(), std::ios::binary);
    std::string protocol((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(protocol.find("31337"), std::string::npos);
}

// What a newcomer types first: the simulator as it starts, the runner with
// no address and no settings.
TEST_F(Cli, TheSimulatorAndTheRunnerMeetOnTheirDefaults) {
    StartSim("");
    ProcessResult r = RunProcess(LUMBRA_CLI_PATH,
                                 {"run", "--hm21", m_pSim->Hm21Path(), "--rg40", m_pSim->Rg40Path(),
                                  "--countdown-seconds", "0", "--report", Report()},
                                 m_Env);
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_EQ(r.m_Err.find("Прибор не отвечает!"), std::string::npos) << r.m_Err;
    EXPECT_EQ(LastLine(r.m_Out), Report());
}

TEST_F(Cli, InterruptingStopsTheRunAsTheStopButtonDoes) {
    StartSim("");
    // The line is spelled out instead of taken from RunArgs, which sets the countdown to 0: here
    // there has to be a countdown to interrupt.
    std::vector<std::string> args = {"run",    "--hm21",           m_pSim->Hm21Path(),
                                     "--rg40", m_pSim->Rg40Path(), "--net",
                                     "0",      "--report",         Report()};
    ProcessResult r = RunProcess(LUMBRA_CLI_PATH, args, m_Env, {}, 60, "Осталось 129 сек.");
    EXPECT_EQ(r.m_nExitCode, 2);
    EXPECT_NE(r.m_Out.find("-> Принудительный\n-> выход\n-> из поверки!\n"), std::string::npos)
        << r.m_Out;
    // The interrupt is due at 129, and 128 may still slip out before it takes effect; 127 would
    // mean that the countdown went on.
    EXPECT_EQ(r.m_Out.find("Осталось 127 сек."), std::string::npos);
    EXPECT_FALSE(fs::exists(Report()));
}

// A stop at the connection message of model 4, with standard input open as
// a terminal nobody types on: the message ends, and the run ends as stopped.
class CliStopAtThePrompt : public Cli, public ::testing::WithParamInterface<int> {};

TEST_P(CliStopAtThePrompt, EndsTheRunAsStoppedByTheOperator) {
    StartSim(R"({"model": 4})");
    test::ProcessOptions options;
    options.m_Env = m_Env;
    // With the input at its end the prompt would finish by itself and the run would go on, as in
    // TheConnectionMessageGoesOnAtTheEndOfInput; held open, it leaves the signal as the way out.
    options.m_bHoldInput = true;
    options.m_nTimeoutSeconds = 30;
    options.m_SignalWhen = "Выполните необходимые подключения для поверки по текущим значениям!";
    options.m_nSignal = GetParam();
    ProcessResult r = RunProcess(LUMBRA_CLI_PATH, RunArgs({}), options);
    ASSERT_GE(r.m_SecondsAfterSignal, 0) << "the prompt never came:\n" << r.m_Err;
    EXPECT_EQ(r.m_nExitCode, 2) << r.m_Err;
    // The bound lies well under the 30-second limit, so a run that was timed out cannot pass for
    // one that the signal stopped.
    EXPECT_LT(r.m_SecondsAfterSignal, 5.0);
    EXPECT_NE(r.m_Out.find("-> Принудительный\n-> выход\n-> из поверки!\n"), std::string::npos)
        << r.m_Out;
    // Nothing after the prompt went to the devices' current outputs.
    EXPECT_EQ(r.m_Out.find("Операция №3"), std::string::npos) << r.m_Out;
    EXPECT_FALSE(fs::exists(Report()));
}

// The word returned here becomes the end of the test's name. GoogleTest wants these names unique
// and free of blanks and punctuation, so a further signal needs a word of its own.
INSTANTIATE_TEST_SUITE_P(Signals, CliStopAtThePrompt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// The serial number and the address follow the rules of the control pane's
// fields; a value that breaks its rule is refused with the reason.
TEST(CliOptions, SerialAndAddressFollowTheFieldRules) {
    // The digits have to be ASCII: the Arabic ones of "١٢" are refused like letters. For the
    // address 255 is the last value taken, and a sign or a trailing blank is refused too.
    struct Case {
        std::vector<std::string> m_Args;
        bool m_bOk;
        const char* m_Why;  // part of the error
    } cases[] = {
        {{"run", "--serial", "4711"}, true, ""},
        {{"run", "--serial", ""}, true, ""},
        {{"run", "--serial", "12a34"}, false, "--serial takes digits only"},
        {{"run", "--serial", "<b>1</b>"}, false, "--serial takes digits only"},
        {{"run", "--serial", "١٢"}, false, "--serial takes digits only"},
        {{"run", "--net", "255"}, true, ""},
        {{"run", "--net", "0"}, true, ""},
        {{"run", "--net", "256"}, false, "--net takes a number 0..255"},
        {{"run", "--net", "-1"}, false, "--net takes a number 0..255"},
        {{"run", "--net", "1 "}, false, "--net takes a number 0..255"},
    };
    for (const Case& c : cases) {
        CliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliOptions(c.m_Args, options, error), c.m_bOk) << c.m_Args.back();
        // An accepted case has an empty m_Why, which is found in any text, so this line checks the
        // reason of refused cases alone.
        EXPECT_NE(error.find(c.m_Why), std::string::npos) << error;
        if (c.m_bOk) {
            // An option given with an empty value still counts as given: "--serial" with "" has to
            // set the field, unlike a line without --serial.
            EXPECT_TRUE(options.m_SerialNumber.has_value() || options.m_NetAddress.has_value());
        }
    }
}

// Values from the settings pass the filters the pane applies when it loads
// them into its fields: "300" in the address field leaves "30", a serial
// number keeps its leading digits.
TEST_F(Cli, SettingsValuesPassThePanesFilters) {
    // The simulator is set to 30, the address that is left of "300", so the two sides meet once
    // the filter has been applied.
    StartSim(R"({"address": 30})");
    CSettingsStore settings(m_Dir + "/config/Lumbra/Lumbra.ini");
    settings.WriteString(kKeyNetNum, "300");
    settings.WriteString(kKeyPriborNo, "4711<b>x");
    ProcessResult r = RunProcess(LUMBRA_CLI_PATH,
                                 {"run", "--hm21", m_pSim->Hm21Path(), "--rg40", m_pSim->Rg40Path(),
                                  "--countdown-seconds", "0", "--report", Report()},
                                 m_Env);
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    std::ifstream in(Report(), std::ios::binary);
    std::string protocol((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(protocol.find("4711"), std::string::npos);
    EXPECT_EQ(protocol.find("<b>x"), std::string::npos);
}

TEST(CliOptions, CountdownAndModeAreParsed) {
    CliOptions options;
    std::string error;
    ASSERT_TRUE(
        ParseCliOptions({"run", "--countdown-seconds", "5", "--mode", "otk"}, options, error));
    EXPECT_EQ(options.m_nCountdownSeconds, 5);
    EXPECT_EQ(options.m_nReportMode, 0);
    EXPECT_FALSE(options.m_Hm21Device.has_value());
}

}  // namespace
}  // namespace lumbra
