// Whole runs of the engine with the run recorder against lumbra-sim: each
// run's record validates against the schema, names the run's result and the
// elements out of range, and describes the protocol byte for byte; the trace
// holds the frames of the simulator's own trace, frame for frame.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "procedure/poverka.h"
#include "record/run_recorder.h"
#include "tests/documents/temp_folder.h"
#include "tests/procedure/recording_host.h"
#include "tests/procedure/sim_bench.h"
#include "tests/record/record_check.h"
#include "tests/sim/sim_process.h"
#include "tests/support/pty_peer.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::Json;

const std::string kNoAnswer =
    "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе HM21 "
    "установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, установленный в "
    "программе, совпадает с действительным сетевым адресом вычислителя.";

using test::ReadFile;

// The trace check itself: whole lines of the trace's shape pass, any other
// line is named.
TEST(TraceLines, OnlyWholeLinesOfTheTracesShapePass) {
    test::CTempFolder folder;
    const std::string good[] = {
        "12.000001 HM21 TX FF FF 00 03",
        "1734567890.123456 RG40 RX 59 0D 0A",
        "0.000000 HM21 NOTE delay 200 ms",
    };
    const std::string bad[] = {
        "12.00001 HM21 TX FF",   // five digits of the fraction
        "12.000001 HM22 TX FF",  // no such device
        "12.000001 HM21 TX",     // no byte
        "12.000001 HM21 TX ff",  // lower case
        "12.000001 HM21 TX FF 0", "12.000001 HM21 NOTE ",
        "12.000001 HM21 NOTE é",  ".000001 HM21 TX FF",
    };
    std::string text;
    for (const std::string& line : good) {
        text += line + "\n";
    }
    for (const std::string& line : bad) {
        text += line + "\n";
    }
    const std::string path = folder.Path() + "/trace";
    std::ofstream(path, std::ios::binary) << text << "12.000001 HM21 TX FF";
    std::vector<std::string> expected(std::begin(bad), std::end(bad));
    // The last line is whole but for its end.
    expected.insert(expected.begin(), "(no line end at the end)");
    EXPECT_EQ(test::MalformedTraceLines(path), expected);
}

class RecordedRun : public ::testing::Test {
  protected:
    void TearDown() override {
        m_pEngine.reset();
        PortMap().Reset();
    }

    // The answer time-out is long where no answer is meant to be missing: a
    // machine loaded with tests may hold an answer past a second.
    void Start(const std::string& scenario, uint32_t nAnswerTimeoutMs = 5000) {
        ASSERT_TRUE(m_Bench.StartSim(scenario));
        m_pEngine = m_Bench.MakeEngine(m_Host, nAnswerTimeoutMs);
        ASSERT_EQ(m_pEngine->SetRunObserver(&m_Recorder), 1);
    }
    void RunToEnd() {
        ASSERT_EQ(m_pEngine->StartVerification(), 1);
        ASSERT_TRUE(m_pEngine->WaitForRunEnd(90 * 1000));
    }

    std::string Protocol() const { return m_Bench.ReportPath(); }
    std::string Record() const { return File("TempReport.json"); }
    std::string Trace() const { return File("TempReport.trace"); }
    std::string SimTrace() const { return m_Bench.TracePath(); }
    std::string File(const std::string& name) const { return m_Bench.Dir() + "/" + name; }

    // What every run must leave, whatever its result: a record that
    // validates, says that result and is the text the recorder kept, and a
    // trace of whole lines with the simulator's frames.
    Json CheckFiles(const std::string& result) {
        EXPECT_EQ(test::SchemaViolations({Record()}), "");
        Json record = test::ReadRecord(Record());
        EXPECT_FALSE(record.is_discarded());
        if (record.is_discarded()) {
            return record;
        }
        EXPECT_EQ(record["result"], result);
        EXPECT_EQ(ReadFile(Record()), m_Recorder.RecordText());
        EXPECT_EQ(record["trace"], Trace());
        // The hashes pair the record with its trace and its protocol.
        EXPECT_EQ(record["traceSha256"], Sha256Hex(ReadFile(Trace())));
        if (record["protocol"].is_string()) {
            EXPECT_EQ(record["protocolSha256"],
                      Sha256Hex(ReadFile(record["protocol"].get<std::string>())));
        } else {
            EXPECT_EQ(record["protocolSha256"], nullptr);
        }
        EXPECT_EQ(record["devices"]["HM21"], File("HM21"));
        EXPECT_EQ(record["devices"]["RG40"], File("RG40"));
        EXPECT_EQ(record["netAddress"], 0);
        EXPECT_EQ(record["surname"], "Иванов");
        EXPECT_EQ(record["serialNumber"], "12345");
        EXPECT_EQ(test::MalformedTraceLines(Trace()), std::vector<std::string>{});
        const auto frames = test::ProgramFrames(Trace());
        EXPECT_FALSE(frames.empty());
        // The simulator writes a frame's line after the frame: stopped, it
        // has written them all.
        m_Bench.StopSim();
        const auto simulated = test::SimulatorFrames(SimTrace());
        // The program's requests are the ones the simulator took, and its
        // answers' bytes the ones the simulator sent, in order.
        EXPECT_EQ(test::FirstDifference(test::Streams(frames), test::Streams(simulated)), "");
        // Where an answer came in blocks cut by the machine's load (a pause
        // longer than the read interval in the middle of one) the program
        // asked again, and its blocks are not the simulator's writes; else
        // they are, one for one.
        bool repeated = false;
        for (const char* device : {"HM21", "RG40"}) {
            repeated = repeated || record["link"][device]["repeats"] != 0;
        }
        if (!repeated) {
            EXPECT_EQ(test::FirstDifference(frames, simulated), "");
        }
        // The link counts are those of the trace.
        for (const char* device : {"HM21", "RG40"}) {
            int out = 0, in = 0;
            for (const std::string& f : frames) {
                if (f.rfind(std::string(device) + " out", 0) == 0) {
                    ++out;
                } else if (f.rfind(std::string(device) + " in", 0) == 0) {
                    ++in;
                }
            }
            EXPECT_EQ(record["link"][device]["frames"], out) << device;
            EXPECT_EQ(record["link"][device]["blocks"], in) << device;
        }
        return record;
    }
    // A run with a protocol: the record describes it byte for byte.
    void CheckProtocol(const Json& record) {
        EXPECT_EQ(record["protocol"], Protocol());
        EXPECT_EQ(test::ProtocolOf(record), ReadFile(Protocol()));
    }
    std::vector<std::string> MessageTexts(const Json& record) {
        std::vector<std::string> texts;
        for (const Json& m : record["messages"]) {
            texts.push_back(m["text"].get<std::string>());
        }
        return texts;
    }

    CMessageRecorder m_Messages;
    CScopedMessageSink m_Scoped{m_Messages};
    test::CRecordingHost m_Host;
    CRunRecorder m_Recorder;
    test::CSimBench m_Bench;
    std::unique_ptr<CPoverka> m_pEngine;
};

TEST_F(RecordedRun, APassingRun) {
    Start(R"({"model": 3})");
    RunToEnd();
    ASSERT_EQ(m_pEngine->LastResult(), 1);
    Json record = CheckFiles("passed");
    CheckProtocol(record);
    EXPECT_EQ(record["calculator"]["model"], 3);
    // The simulator's settings: byte i is (7 i + 3) mod 256, byte 193 says DI.
    std::string settings = record["calculator"]["settings"];
    ASSERT_EQ(settings.size(), 2048u);
    EXPECT_EQ(settings.substr(0, 6), "030A11");
    EXPECT_EQ(settings.substr(2 * 193, 2), "02");
    ASSERT_EQ(record["operations"].size(), 2u);
    for (int n = 1; n <= 2; ++n) {
        const Json& operation = record["operations"][n - 1];
        EXPECT_EQ(operation["number"], n);
        EXPECT_EQ(operation["kind"], "archive");
        EXPECT_EQ(operation["verdict"], "inTolerance");
        EXPECT_EQ(operation["stand"]["resistanceMeasure"], n == 1 ? 4 : 5);
        EXPECT_EQ(operation["stand"]["impulses"], 16);
        EXPECT_TRUE(test::OutOfRange(record, n).empty());
        // t1.1 at the middle of the operation's range, as the simulator sets it.
        const Json& t11 = operation["elements"][0];
        EXPECT_EQ(t11["name"], "t1.1");
        EXPECT_EQ(t11["unit"], "°C");
        EXPECT_EQ(t11["lowerText"], n == 1 ? "66.55" : "106.36");
        EXPECT_EQ(t11["verdict"], "inRange");
        EXPECT_DOUBLE_EQ(t11["rawValue"].get<double>(), n == 1 ? 66.65 : 106.46);
    }
    EXPECT_TRUE(record["messages"].empty());
    for (const char* device : {"HM21", "RG40"}) {
        EXPECT_EQ(record["link"][device]["repeats"], 0);
        EXPECT_EQ(record["link"][device]["lostAnswers"], 0);
    }
}

struct OutOfToleranceCase {
    const char* m_pName;
    const char* m_pScenario;
    std::set<std::string> m_OutOfRange[4];
};

void PrintTo(const OutOfToleranceCase& c, std::ostream* pOut) {
    *pOut << c.m_pName;
}

class RecordedOutOfTolerance : public RecordedRun,
                               public ::testing::WithParamInterface<OutOfToleranceCase> {};

TEST_P(RecordedOutOfTolerance, NamesTheElementsOutOfRange) {
    Start(GetParam().m_pScenario);
    RunToEnd();
    ASSERT_EQ(m_pEngine->LastResult(), 0);
    Json record = CheckFiles("outOfTolerance");
    CheckProtocol(record);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(test::OutOfRange(record, n), GetParam().m_OutOfRange[n - 1]) << "operation " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedOutOfTolerance,
    ::testing::Values(
        OutOfToleranceCase{
            "Temperature",
            R"({"elements": {"t1.1": {"value": 70.0}, "V2.1": {"value": [32.0, 40.0]}}})",
            {{"t1.1"}, {"t1.1", "V2.1"}, {}, {}}},
        // Model 4: the pressures of the current operations, with their stand
        // currents, and the connection message in the record.
        OutOfToleranceCase{"Pressure",
                           R"({"model": 4, "elements": {"P1.1": {"value": 99.0}}})",
                           {{}, {}, {"P1.1"}, {"P1.1"}}}),
    [](const auto& info) { return std::string(info.param.m_pName); });

TEST_F(RecordedRun, TheCurrentOperationsRecordTheirCurrentsAndTheConnectionMessage) {
    Start(R"({"model": 4})");
    RunToEnd();
    Json record = CheckFiles("passed");
    CheckProtocol(record);
    ASSERT_EQ(record["operations"].size(), 4u);
    EXPECT_EQ(record["operations"][2]["kind"], "current");
    EXPECT_EQ(record["operations"][2]["stand"]["currentMeasure"], 4);
    EXPECT_EQ(record["operations"][3]["stand"]["currentMeasure"], 7);
    EXPECT_EQ(MessageTexts(record), std::vector<std::string>{"Выполните необходимые подключения "
                                                             "для поверки по текущим значениям!"});
    EXPECT_EQ(record["messages"][0]["caption"], "Lumbra");
    EXPECT_EQ(record["messages"][0]["icon"], "information");
}

// Runs that end without a protocol leave their record and trace all the same.
TEST_F(RecordedRun, ASilentCalculator) {
    Start(R"({"faults": [{"request": "model", "count": "all", "action": "noAnswer"}]})", 1000);
    RunToEnd();
    Json record = CheckFiles("failed");
    EXPECT_FALSE(fs::exists(Protocol()));
    EXPECT_EQ(record["protocol"], nullptr);
    EXPECT_EQ(record["calculator"]["model"], nullptr);
    EXPECT_TRUE(record["operations"].empty());
    EXPECT_EQ(MessageTexts(record), std::vector<std::string>{kNoAnswer});
    EXPECT_EQ(record["link"]["HM21"]["frames"], 5);
    EXPECT_EQ(record["link"]["HM21"]["lostAnswers"], 5);
    EXPECT_EQ(record["link"]["HM21"]["repeats"], 4);
    EXPECT_EQ(record["link"]["RG40"]["frames"], 0);
}

TEST_F(RecordedRun, BadChecksums) {
    Start(
        R"({"faults": [{"request": "settingsRead", "nth": 3, "count": "all", "action": "badCrc"}]})");
    RunToEnd();
    Json record = CheckFiles("failed");
    EXPECT_EQ(record["calculator"]["model"], 3);
    EXPECT_EQ(record["calculator"]["settings"], nullptr);
    EXPECT_EQ(MessageTexts(record),
              std::vector<std::string>{"Соединение прервано из-за плохой связи!"});
    EXPECT_EQ(record["link"]["HM21"]["badBlocks"], 5);
    EXPECT_EQ(record["link"]["HM21"]["repeats"], 4);
    EXPECT_EQ(record["link"]["HM21"]["lostAnswers"], 0);
}

TEST_F(RecordedRun, AStopDuringTheCountdown) {
    Start("");
    m_pEngine->SetCountdownSeconds(kArchiveCountdownSeconds, kCurrentCountdownSeconds);
    m_Host.OnStatus([&](const std::string& text) {
        if (text == "Операция №1\r\nОжидание.\r\nОсталось 129 сек."_w) {
            m_pEngine->RequestStop();
        }
    });
    RunToEnd();
    Json record = CheckFiles("stopped");
    EXPECT_EQ(record["protocol"], nullptr);
    ASSERT_EQ(record["operations"].size(), 1u);
    EXPECT_EQ(record["operations"][0]["stand"]["resistanceMeasure"], 4);
    EXPECT_EQ(record["operations"][0]["verdict"], nullptr);
    EXPECT_TRUE(record["operations"][0]["elements"].empty());
    EXPECT_TRUE(record["messages"].empty());
}

// The validator is a real check: a record that breaks the schema fails it.
TEST_F(RecordedRun, TheValidatorRefusesARecordThatBreaksTheSchema) {
    Start("");
    RunToEnd();
    Json record = test::ReadRecord(Record());
    ASSERT_FALSE(record.is_discarded());
    record["result"] = "maybe";
    record["operations"][0]["elements"].erase(0);
    std::ofstream(File("broken.json")) << record.dump();
    std::ofstream(File("cut.json")) << ReadFile(Record()).substr(0, 500);
    const std::string said = test::SchemaViolations({File("broken.json"), File("cut.json")});
    EXPECT_NE(said.find("broken.json: result"), std::string::npos) << said;
    EXPECT_NE(said.find("broken.json: operations/0/elements"), std::string::npos) << said;
    EXPECT_NE(said.find("cut.json: not a JSON document"), std::string::npos) << said;
}

// The record and the trace that cannot be written leave the run as it was;
// one box after it says which.
TEST_F(RecordedRun, FilesThatCannotBeWrittenAreSaidAfterTheRun) {
    Start("");
    const std::string record = File("no-such-folder/run.json");
    const std::string trace = File("no-such-folder/run.trace");
    m_Recorder.SetRecordPath(record);
    m_Recorder.SetTracePath(trace);
    RunToEnd();
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    EXPECT_TRUE(fs::exists(Protocol()));
    auto messages = m_Messages.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string why = std::strerror(ENOENT);
    EXPECT_EQ(Cp1251ToUtf8(messages[0].m_Text),
              "Не удалось записать:\r\n -журнал поверки \"" + record + "\" (" + why +
                  ");\r\n -трасса обмена \"" + trace + "\" (" + why + ").");
    EXPECT_EQ(messages[0].m_Icon, MsgIcon::kWarning);
    // The record was made all the same, without the trace.
    Json kept = Json::parse(m_Recorder.RecordText());
    EXPECT_EQ(kept["trace"], nullptr);
    EXPECT_EQ(kept["result"], "passed");
}

}  // namespace
}  // namespace lumbra
