// lumbra-cli's run record and frame trace, as a lab's scripts use them: a
// real process against lumbra-sim, and one killed in the middle of a run.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/documents/temp_folder.h"
#include "tests/record/record_check.h"
#include "tests/sim/sim_process.h"
#include "tests/support/child_process.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::ProcessResult;

using test::ReadFile;

class CliRecord : public ::testing::Test {
  protected:
    void TearDown() override { m_pSim.reset(); }

    void StartSim(const std::string& scenario, const std::string& trace) {
        m_pSim.reset();
        m_pSim = test::StartTracedSim(m_Dir.Path(), scenario, trace);
        ASSERT_TRUE(m_pSim->Ready());
    }
    std::vector<std::string> Args(int nCountdown, std::vector<std::string> extra) const {
        std::vector<std::string> args = {"run",
                                         "--hm21",
                                         m_pSim->Hm21Path(),
                                         "--rg40",
                                         m_pSim->Rg40Path(),
                                         "--net",
                                         "1",
                                         "--serial",
                                         "7",
                                         "--surname",
                                         "Петров",
                                         "--countdown-seconds",
                                         std::to_string(nCountdown),
                                         "--report",
                                         Protocol()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    ProcessResult Run(std::vector<std::string> extra) {
        return test::RunProcess(LUMBRA_CLI_PATH, Args(0, std::move(extra)), m_Env);
    }

    std::string Protocol() const { return m_Dir / "protocol.htm"; }
    std::string Record() const { return m_Dir / "protocol.json"; }
    std::string Trace() const { return m_Dir / "protocol.trace"; }
    std::string SimTrace() const { return m_Dir / "sim.trace"; }
    // The frames of the simulator's trace once it has stopped: it writes a
    // frame's line after the frame, so while it runs a busy machine may find
    // the last line not yet written.
    std::vector<std::string> StoppedSimFrames() {
        m_pSim.reset();
        return test::SimulatorFrames(SimTrace());
    }

    // The runner reads its defaults from a settings store of its own.
    test::CTempFolder m_Dir;
    std::vector<std::string> m_Env = {"XDG_CONFIG_HOME=" + m_Dir / "config",
                                      "XDG_DATA_HOME=" + m_Dir / "data", "HOME=" + m_Dir.Path()};
    std::unique_ptr<test::CSimProcess> m_pSim;
};

TEST_F(CliRecord, HelpNamesTheRecordOptions) {
    ProcessResult r = test::RunProcess(LUMBRA_CLI_PATH, {"--help"}, m_Env);
    EXPECT_EQ(r.m_nExitCode, 0);
    for (const char* word :
         {"--record FILE", "--trace FILE", "--json", "TempReport.json", "TempReport.trace"}) {
        EXPECT_NE(r.m_Out.find(word), std::string::npos) << word;
    }
}

TEST_F(CliRecord, TheRecordAndTheTraceNeverTakeTheProtocolsPlace) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"run", "--report", "/tmp/x.htm", "--record", "/tmp/x.htm"},
             {"run", "--trace", "/tmp/x", "--report", "/tmp/x"},
             {"run", "--record", "/tmp/x", "--trace", "/tmp/x"},
             // The record not typed goes beside the protocol as x.json.
             {"run", "--report", "/tmp/x.htm", "--trace", "/tmp/x.json"}}) {
        ProcessResult r = test::RunProcess(LUMBRA_CLI_PATH, args, m_Env);
        EXPECT_EQ(r.m_nExitCode, 64) << args[1] << " " << args[3];
        EXPECT_NE(r.m_Err.find("name the same file"), std::string::npos) << r.m_Err;
    }
}

// With --json standard output is the record, and nothing else; the record
// and the trace lie beside the protocol unless told otherwise. A run that
// fails prints and leaves its record all the same, its boxes on stderr.
TEST_F(CliRecord, JsonPrintsTheRecordOfEveryRun) {
    struct Case {
        const char* m_pName;
        const char* m_pScenario;
        int m_nExit;
        const char* m_pResult;
        const char* m_pBox;  // on stderr, when not null
    } cases[] = {
        {"passed", "", 0, "passed", nullptr},
        {"out of tolerance", R"({"elements": {"t1.1": {"value": 70.0}}})", 1, "outOfTolerance",
         nullptr},
        {"failed", R"({"faults": [{"request": "poverka", "action": "exception", "code": 2}]})", 2,
         "failed", "Отрицательный ответ от прибора на команду 'ПОВЕРКА'!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        fs::remove(Protocol());
        StartSim(c.m_pScenario, SimTrace());
        ProcessResult r = Run({"--json"});
        EXPECT_EQ(r.m_nExitCode, c.m_nExit) << r.m_Err;
        EXPECT_EQ(r.m_Out, ReadFile(Record()));
        Json record = Json::parse(r.m_Out, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << r.m_Out;
        EXPECT_EQ(record["result"], c.m_pResult);
        EXPECT_EQ(record["surname"], "Петров");
        EXPECT_EQ(test::SchemaViolations({Record()}), "");
        EXPECT_EQ(test::ProgramFrames(Trace()), StoppedSimFrames());
        if (c.m_pBox != nullptr) {
            EXPECT_NE(r.m_Err.find(c.m_pBox), std::string::npos) << r.m_Err;
            EXPECT_EQ(record["messages"][0]["text"], c.m_pBox);
        } else {
            EXPECT_EQ(r.m_Err, "");
            EXPECT_EQ(test::ProtocolOf(record), ReadFile(Protocol()));
        }
    }
}

TEST_F(CliRecord, RecordAndTraceGoWhereTheyAreTold) {
    StartSim("", SimTrace());
    const std::string record = m_Dir / "runs/r1.json";
    const std::string trace = m_Dir / "runs/r1.trace";
    fs::create_directories(m_Dir / "runs");
    ProcessResult r = Run({"--record", record, "--trace", trace});
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_Err;
    EXPECT_NE(r.m_Out.find("Поверка\nзавершена\nуспешно\n"),
              std::string::npos);  // progress as ever
    EXPECT_EQ(test::SchemaViolations({record}), "");
    EXPECT_EQ(test::ReadRecord(record)["trace"], trace);
    EXPECT_EQ(test::ProgramFrames(trace), StoppedSimFrames());
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_FALSE(fs::exists(Trace()));
}

// Killed during the countdown of the second operation, nothing on the
// lines: the trace holds every frame up to that moment, ending with the last
// one, the simulator's own frame for frame; the record of the run that was
// there before is left whole, and nothing half-written lies beside it.
TEST_F(CliRecord, KilledInTheSecondOperation) {
    StartSim("", m_Dir / "first.trace");
    ASSERT_EQ(Run({}).m_nExitCode, 0);
    const std::string before = ReadFile(Record());
    ASSERT_FALSE(before.empty());

    StartSim("", SimTrace());
    test::ProcessOptions kill;
    kill.m_Env = m_Env;
    kill.m_SignalWhen = "Операция №2\nОжидание.\nОсталось 2 сек.";
    kill.m_nSignal = SIGKILL;
    ProcessResult r = test::RunProcess(LUMBRA_CLI_PATH, Args(3, {}), kill);
    ASSERT_EQ(r.m_nExitCode, -1) << "not killed: " << r.m_Out;
    ASSERT_GE(r.m_SecondsAfterSignal, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    EXPECT_EQ(ReadFile(Record()), before);
    EXPECT_EQ(test::MalformedTraceLines(Trace()), std::vector<std::string>{});
    const auto frames = test::ProgramFrames(Trace());
    const auto simulated = StoppedSimFrames();
    EXPECT_EQ(frames, simulated);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "RG40 in 59 0D 0A");  // the stand took the start of the pulses
    for (const auto& entry : fs::directory_iterator(m_Dir.Path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".lumbra-new-", 0), 0u) << entry.path();
    }
}

// Killed at any moment of a run: the record is absent or whole, the trace
// has whole lines only and the simulator's frames up to the kill.
TEST_F(CliRecord, KilledAtRandomMoments) {
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> delayMs(0, 3600);
    for (int i = 0; i < 10; ++i) {
        const int delay = delayMs(random);
        SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
        fs::remove(Record());
        StartSim("", SimTrace());
        test::ProcessOptions kill;
        kill.m_Env = m_Env;
        kill.m_nSignalAfterMs = delay;
        kill.m_nSignal = SIGKILL;
        test::RunProcess(LUMBRA_CLI_PATH, Args(0, {}), kill);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fs::exists(Record())) {
            EXPECT_EQ(test::SchemaViolations({Record()}), "");
        }
        if (!fs::exists(Trace())) {
            continue;  // killed before the run began
        }
        EXPECT_EQ(test::MalformedTraceLines(Trace()), std::vector<std::string>{});
        const auto frames = test::ProgramFrames(Trace());
        const auto simulated = test::SimulatorFrames(SimTrace());
        // The frames still on their way to the trace's writer when the kill
        // came are in the simulator's trace only: one exchange on an idle
        // machine, a few where the writer's thread waits for a processor
        // while the exchanges go on (two cores, two dozen tests at once).
        std::printf("killed after %d ms: %zu frames traced, record %s\n", delay, frames.size(),
                    fs::exists(Record()) ? "whole" : "absent");
        // An answer that a loaded machine delivered in two blocks (a pause
        // longer than the read interval in its middle) is two frames in the
        // program's trace and one in the simulator's: the bytes are the same.
        EXPECT_LE(simulated.size() - std::min(frames.size(), simulated.size()), 8u);
        EXPECT_EQ(test::StreamsStartWith(simulated, frames), "");
        fs::remove(Trace());
    }
}

}  // namespace
}  // namespace lumbra
