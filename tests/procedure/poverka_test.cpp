// Whole verification runs of the engine against lumbra-sim over its
// pseudo-terminals: the order of every frame (from the simulator's trace),
// the texts shown, the verdicts and the protocol file.

#include "procedure/poverka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "platform/text.h"
#include "tests/procedure/recording_host.h"
#include "tests/procedure/sim_bench.h"
#include "tests/sim/sim_process.h"
#include "tests/support/temp_dir.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::CRecordingHost;
using test::CSimProcess;

// Start binds these numbers to the simulator's two line paths through PortMap, so they only have
// to differ from each other and from the 99 used as a foreign port further down.
constexpr int kPortHM21 = 21;
constexpr int kPortRG40 = 22;

// The tests compare texts byte for byte, so the \r\n pairs, the spaces after them and the encoding
// given by _w all belong to the expected value.
const char* const kNoAnswer =
    "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе HM21 "
    "установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, установленный в "
    "программе, совпадает с действительным сетевым адресом вычислителя."_w;
const char* const kBadLink = "Соединение прервано из-за плохой связи!"_w;
const char* const kPassed = "Поверка\r\nзавершена\r\nуспешно"_w;
const char* const kFailed = "Процедура\r\nзавершена\r\nне успешно"_w;
const char* const kForced = "-> Принудительный\r\n-> выход\r\n-> из поверки!"_w;
const char* const kConnect =
    "Выполните необходимые подключения для поверки по текущим значениям!"_w;

// One frame the simulator took in.
struct Received {
    std::string m_Device;  // HM21 or RG40
    // The bytes of the request alone, start and checksum included: Trace stops at the "|" of the
    // trace line.
    Bytes m_Bytes;
};

// A short name for a request: the HM21 register (model, block, settings,
// poverka, select, group, data, readgroup, date), the stand's command letter
// and register.
std::string Name(const Received& r) {
    // A stand frame begins with its command letter, and only W has its register letter added. The
    // frame 57 60 04 becomes "W`", and a frame starting with 43 becomes "C".
    if (r.m_Device == "RG40") {
        std::string s(1, static_cast<char>(r.m_Bytes[0]));
        if (r.m_Bytes[0] == 'W' && r.m_Bytes.size() > 1) {
            s += static_cast<char>(r.m_Bytes[1]);
        }
        return s;
    }
    // The HM21 register is the byte at index 5. A frame too short to hold one still gets a name,
    // so it shows up in TraceNames as "?" and breaks the expected order instead of vanishing.
    if (r.m_Bytes.size() < 6) {
        return "?";
    }
    switch (r.m_Bytes[5]) {
        case 0xF9:
            return "model";
        case 0xF7:
            return "block";
        case 0xF8:
            return "settings";
        case 0xF2:
            // Start and end share register F2 and differ in the mode byte at index 9, where 3
            // means end. Any other mode, or a frame too short to have one, counts as a start.
            return r.m_Bytes.size() > 9 && r.m_Bytes[9] == 3 ? "end" : "start";
        case 0xFD:
            // The group number joins the name in decimal, which lets the expected lists tell
            // select6, select0 and select4 apart.
            return "select" + std::to_string(r.m_Bytes[9]);
        case 0xFF:
            return "group";
        case 0xFE:
            return "data";
        case 0xFC:
            return "readgroup";
        case 0xFB:
            return "date";
    }
    return "?";
}

// Copies part n times in a row, so {"block", "settings"} with n = 8 gives 16 alternating names; n
// of 0 gives an empty list.
std::vector<std::string> Repeat(const std::vector<std::string>& part, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Appends the parts in the order given. An empty part adds nothing, which ArchiveOperation relies
// on when it leaves out its head.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The twelve requests that follow the stand's "C" in an archive operation. Their order is part of
// the expectation, since the whole sequence is compared with TraceNames.
const std::vector<std::string> kArchiveRead = {"group",     "data",    "select6", "group",
                                               "data",      "select0", "date",    "data",
                                               "readgroup", "group",   "date",    "data"};
const std::vector<std::string> kCurrentRead = {"select4", "data", "readgroup", "group", "data"};

// Fixture for one run: a simulator process, an engine on its two lines, and recorders for the
// message boxes and the host calls. A test calls Start, may change m_Setup and Apply it again,
// then runs the engine and reads the trace and the recorders.
class EngineRun : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Dir = test::MakeTempDir("lumbra-run");
        ASSERT_FALSE(m_Dir.empty());
    }
    void TearDown() override {
        // The engine goes first, because its worker may still be using the lines and reporting to
        // the host. The directory goes last, as the trace and the protocol lie in it. Resetting an
        // empty pointer does nothing, so a second call, or one after a failed Start, is harmless.
        m_pEngine.reset();
        m_pSim.reset();
        // The port map is shared by the whole process, so paths left in it would point the next
        // test at lines that are gone.
        PortMap().Reset();
        fs::remove_all(m_Dir);
    }

    // Starts the simulator with the scenario (JSON text, may be empty) and
    // builds an engine on its two lines.
    void Start(const std::string& scenario, std::vector<std::string> args = {}) {
        args.push_back("--trace");
        args.push_back(TracePath());
        if (!scenario.empty()) {
            // The temporary stream is closed at the end of this statement, so the scenario is
            // complete on disk before the simulator is started with its path.
            std::ofstream(m_Dir + "/scenario.json") << scenario;
            args.push_back("--scenario");
            args.push_back(m_Dir + "/scenario.json");
        }
        m_pSim = std::make_unique<CSimProcess>(args);
        ASSERT_TRUE(m_pSim->Ready());
        PortMap().SetDevicePath(kPortHM21, m_pSim->Hm21Path());
        PortMap().SetDevicePath(kPortRG40, m_pSim->Rg40Path());
        m_pEngine = std::make_unique<CPoverka>(host);
        m_Setup = test::SimEngineSetup(kPortHM21, kPortRG40, ReportPath());
        Apply();
        // Shortens the answer wait so that scenarios with repeated silence end quickly. The
        // late-answer test depends on this value too, and two stop tests replace it with
        // CExchange::kAnswerTimeoutMs.
        m_pEngine->SetAnswerTimeoutMs(1000);
    }
    // Applies m_Setup to the idle engine.
    void Apply() { ASSERT_EQ(ApplyEngineSetup(*m_pEngine, m_Setup), 1); }

    // Runs to the end; false when the run did not end within the limit.
    bool RunToEnd(int nLimitSeconds = 90) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns bool.
        EXPECT_EQ(m_pEngine->StartVerification(), 1);
        EXPECT_EQ(m_pEngine->m_bRunning.load(), 1);
        // The cast comes before the multiplication, which is therefore done unsigned: 90 seconds
        // become 90000 ms.
        return m_pEngine->WaitForRunEnd(static_cast<uint32_t>(nLimitSeconds) * 1000);
    }

    std::string TracePath() const { return m_Dir + "/trace.txt"; }
    std::string ReportPath() const { return m_Dir + "/TempReport.tmp"; }

    // Reads the trace file anew on each call, so the result covers what the simulator has written
    // so far. Call it after the run has ended to get the whole sequence.
    std::vector<Received> Trace() const {
        std::vector<Received> out;
        std::ifstream in(TracePath());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string time, device, what;
            words >> time >> device >> what;
            // RX is seen from the simulator's side, so these lines are the engine's requests;
            // everything else in the trace is passed over.
            if (what != "RX") {
                continue;
            }
            Received r{device, {}};
            std::string hex;
            // The bytes stand as hex words up to an optional "|". A line with "RG40 RX 57 60 04"
            // gives device RG40 and the bytes 0x57, 0x60 and 0x04.
            while (words >> hex && hex != "|") {
                r.m_Bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
            }
            out.push_back(r);
        }
        return out;
    }
    // One name per received frame. A request the engine repeats appears twice, so comparing the
    // full list also proves that a run needed no repeats.
    std::vector<std::string> TraceNames() const {
        std::vector<std::string> names;
        for (const Received& r : Trace()) {
            names.push_back(Name(r));
        }
        return names;
    }
    // Picks frames by the exact string Name returns. A spelling that Name never produces gives an
    // empty list as well, which matters where a test expects no such request.
    std::vector<Received> Requests(const std::string& name) const {
        std::vector<Received> out;
        for (const Received& r : Trace()) {
            if (Name(r) == name) {
                out.push_back(r);
            }
        }
        return out;
    }

    CMessageRecorder recorder;
    // Takes a reference to the recorder, so it has to be declared after it: members are built in
    // this order and destroyed in reverse.
    CScopedMessageSink scoped{recorder};
    CRecordingHost host;
    EngineSetup m_Setup;
    std::string m_Dir;
    std::unique_ptr<CSimProcess> m_pSim;
    // Declared last so that plain member destruction, too, ends the engine before the host and the
    // recorder that its worker reports to.
    std::unique_ptr<CPoverka> m_pEngine;
};

std::vector<std::string> StandSignals() {
    return {"Wd", "P", "Wj", "Wk", "We", "Wf"};
}

// The requests of one archive operation without the closing "end", because model 4 puts the
// current operations between the second archive operation and its end. The first operation has 37
// names (1 + 16 in the head, 6 signals, 2 commands, 12 for reading), the second 20.
std::vector<std::string> ArchiveOperation(bool bFirst) {
    std::vector<std::string> head;
    if (bFirst) {
        head = Join({{"model"}, Repeat({"block", "settings"}, 8)});
    }
    return Join({head, StandSignals(), {"start", "C"}, kArchiveRead});
}

class EngineRunByModel : public EngineRun, public ::testing::WithParamInterface<int> {};

TEST_P(EngineRunByModel, BothArchiveOperationsThenTheProtocol) {
    Start(R"({"model": )" + std::to_string(GetParam()) + "}");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 1);
    EXPECT_EQ(m_pEngine->m_bReportShown.load(), 1);
    // The exact comparison checks that the model and the settings are read once and that each
    // operation is closed by its own end.
    EXPECT_EQ(TraceNames(),
              Join({ArchiveOperation(true), {"end"}, ArchiveOperation(false), {"end"}}));
    // The streamed part is evaluated only when the check fails, that is when there is at least one
    // message, so index 0 exists whenever it is read.
    EXPECT_TRUE(recorder.Messages().empty()) << Cp1251ToUtf8(recorder.Texts()[0]);
    EXPECT_EQ(host.Last("status"), kPassed);
    EXPECT_EQ(host.Last("colour"), "normal");
    EXPECT_EQ(host.Texts("show"), std::vector<std::string>{ReportPath()});
    EXPECT_EQ(host.Texts("button"), (std::vector<std::string>{"Прекратить"_w, "Начать поверку"_w}));
    EXPECT_EQ(host.Texts("ports"), (std::vector<std::string>{"off", "on"}));
    EXPECT_TRUE(fs::file_size(ReportPath()) > 0);
    EXPECT_TRUE(host.Texts("tolshow").empty());
    // The progress of the first operation, in order.
    auto status = host.Texts("status");
    const std::vector<std::string> head = {
        "Поверка"_w,
        "Операция №1\r\nПолучение модели HM21\r\n"_w,
        "Получение настроек HM21"_w,
        "Операция №1\r\nУстановка сигналов на RG40\r\n"_w,
        "Операция №1\r\nКоманда 'Начать поверку'\r\n"_w,
        "Операция №1\r\nКоманда 'Пуск импульсов'\r\n"_w,
        "Операция №1\r\nСчитывание значений\r\n"_w,
        "Команда 'Закончить поверку'\r\n"_w,
        "Операция №2\r\nУстановка сигналов на RG40\r\n"_w,
    };
    // Guards the iterator arithmetic below and the size() - 2 index after it. Only the first nine
    // texts are compared in order, then the one before the final verdict.
    ASSERT_GE(status.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(status.begin(), status.begin() + head.size()), head);
    EXPECT_EQ(status[status.size() - 2], "Генерация отчета\r\n"_w);
}

// Models 1 to 3 have no current-value operations and no connection message.
INSTANTIATE_TEST_SUITE_P(Models, EngineRunByModel, ::testing::Values(1, 2, 3));

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Minutes since midnight, and whether a stamp (day, month, year - 2000,
// hour) lies between two clock readings.
int MinuteOfDay(const std::tm& t) {
    return t.tm_hour * 60 + t.tm_min;
}
// Compares with the two readings themselves and not with a range. That is enough because a run is
// limited to 90 seconds and can cross at most one hour boundary, so a right stamp has the day and
// hour of one of them. tm_mon counts from 0 and tm_year from 1900: 2024 is held as 124 and gives
// 24. pStamp must have four readable bytes.
bool StampedBetween(const uint8_t* pStamp, const std::tm& before, const std::tm& after) {
    for (const std::tm* t : {&before, &after}) {
        if (pStamp[0] == t->tm_mday && pStamp[1] == t->tm_mon + 1 &&
            pStamp[2] == t->tm_year - 100 && pStamp[3] == t->tm_hour) {
            return true;
        }
    }
    return false;
}

TEST_F(EngineRun, TheStartCarriesTheHourAndTheEndTheClock) {
    Start("");
    const std::tm before = LocalNow();
    ASSERT_TRUE(RunToEnd());
    const std::tm after = LocalNow();
    auto starts = Requests("start");
    auto ends = Requests("end");
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(ends.size(), 2u);
    for (const Received& r : starts) {
        // FF FF A 10 3F F2 00 00 07 mode day month year hour minute second C C
        ASSERT_EQ(r.m_Bytes.size(), 18u);
        EXPECT_EQ(r.m_Bytes[9], 2);
        EXPECT_TRUE(StampedBetween(&r.m_Bytes[10], before, after)) << test::Hex(r.m_Bytes);
        // A start carries the hour only, so minute and second must be zero whatever the clock
        // says.
        EXPECT_EQ(r.m_Bytes[14], 0);
        EXPECT_EQ(r.m_Bytes[15], 0);
    }
    for (const Received& r : ends) {
        ASSERT_EQ(r.m_Bytes.size(), 18u);
        EXPECT_EQ(r.m_Bytes[9], 3);
        EXPECT_TRUE(StampedBetween(&r.m_Bytes[10], before, after)) << test::Hex(r.m_Bytes);
        // Index 13 is the hour and 14 the minute, so 13:05 gives 785, on the same scale as
        // MinuteOfDay.
        int minute = r.m_Bytes[13] * 60 + r.m_Bytes[14];
        // A run over midnight makes the later reading the smaller one. With before at 23:59 (1439)
        // and after at 00:00 (0), a minute is in the run when it is at least 1439 or at most 0;
        // the plain range check would reject both.
        bool bInRun = MinuteOfDay(before) <= MinuteOfDay(after)
                          ? minute >= MinuteOfDay(before) && minute <= MinuteOfDay(after)
                          : minute >= MinuteOfDay(before) || minute <= MinuteOfDay(after);
        EXPECT_TRUE(bInRun) << test::Hex(r.m_Bytes);
        EXPECT_LT(r.m_Bytes[15], 60);
    }
}

TEST_F(EngineRun, Model4AddsTheCurrentOperationsBeforeTheLastEnd) {
    Start(R"({"model": 4})");
    // Taken before the run so that the signals count: 550 ms and 900 ms make 1450 ms, and the
    // check below asks for 1400 to leave a little room.
    auto start = Clock::now();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    EXPECT_EQ(TraceNames(), Join({ArchiveOperation(true),
                                  {"end"},
                                  ArchiveOperation(false),
                                  {"W`", "Wa", "Wb", "Wc"},
                                  kCurrentRead,
                                  {"W`", "Wa", "Wb", "Wc"},
                                  kCurrentRead,
                                  {"end"}}));
    // The connection box is the only one. The recorder does not hold the worker, so the run goes
    // on without an operator.
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].m_Text, kConnect);
    EXPECT_EQ(recorder.Messages()[0].m_Icon, MsgIcon::kInformation);
    EXPECT_TRUE(recorder.Messages()[0].m_bAwaitsOperator);
    // Both current measures go to all four outputs: 4 in operation 3, 7 in 4.
    auto currents = Requests("W`");
    ASSERT_EQ(currents.size(), 2u);
    // Index 2 is the value after the command and register letters, so a frame 57 60 04 sets 4.
    EXPECT_EQ(currents[0].m_Bytes[2], 4);
    EXPECT_EQ(currents[1].m_Bytes[2], 7);
    // The three beeps (550 ms) come before the message, the end signal
    // (900 ms) after the run.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
    auto status = host.Texts("status");
    EXPECT_NE(
        std::find(status.begin(), status.end(), "Операция №3\r\nУстановка мер тока на RG40\r\n"_w),
        status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "Операция №4\r\nСчитывание текущих\r\n"_w),
              status.end());
}

TEST_F(EngineRun, TheCountdownShowsEverySecond) {
    Start("");
    // Start has already applied a setup, so a change to m_Setup takes effect only through the
    // Apply that follows.
    m_Setup.m_nArchiveSeconds = 2;
    Apply();
    ASSERT_TRUE(RunToEnd());
    auto status = host.Texts("status");
    auto at =
        std::find(status.begin(), status.end(), "Операция №1\r\nКоманда 'Пуск импульсов'\r\n"_w);
    ASSERT_NE(at, status.end());
    // Makes sure that at[1] and at[2] exist before they are read.
    ASSERT_GE(status.end() - at, 3);
    EXPECT_EQ(at[1], "Операция №1\r\nОжидание.\r\nОсталось 2 сек."_w);
    EXPECT_EQ(at[2], "Операция №1\r\nОжидание.\r\nОсталось 1 сек."_w);
}

// The middle of an element's range at a test point (0 or 1), as JSON text.
std::string Mid(const char* utf8Name, int nPoint) {
    CElemGroup group;
    for (const CElement& e : group.m_Element) {
        // Element names are kept in CP1251 while the argument is UTF-8, so without the conversion
        // a Cyrillic name would never match.
        if (e.m_Name == Utf8ToCp1251(utf8Name)) {
            char text[32];
            // Uses the engine's own limits, so the value stays in tolerance if the table changes.
            // A range of 66.55 to 66.75 gives 66.6500.
            std::snprintf(text, sizeof text, "%.4f", (e.m_Min[nPoint] + e.m_Max[nPoint]) / 2);
            return text;
        }
    }
    // The function has to return a string, so an unknown name is recorded as a failure and a
    // placeholder keeps the scenario valid JSON.
    ADD_FAILURE() << "no element " << utf8Name;
    return "0";
}

TEST_F(EngineRun, OutOfToleranceInOperationOneIsListedAndTheRunGoesOn) {
    // The two values belong to the two test points: 70.0 is out of range in operation 1, and the
    // middle of the range passes in operation 2. The verdict must stay failed although the later
    // operation is good.
    Start(R"({"elements": {"t1.1": {"value": [70.0, )" + Mid("t1.1", 1) + "]}}}");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 0);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 1);
    EXPECT_EQ(Requests("end").size(), 2u);  // operation 2 ran
    EXPECT_EQ(host.Texts("tolcaption"), std::vector<std::string>{"Операция №1"_w});
    auto texts = host.Texts("toltext");
    ASSERT_EQ(texts.size(), 2u);  // emptied, then filled
    EXPECT_EQ(texts[0], "");
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this line.
    EXPECT_EQ(texts[1].rfind("t1 Тв1= 70"_w, 0), 0u) << Cp1251ToUtf8(texts[1]);
    EXPECT_NE(texts[1].find(" Допуск: 66.55-66.75\r\n"_w), std::string::npos);
    EXPECT_EQ(host.Texts("tolshow").size(), 1u);
    // Red during the run, and the failure text at the end; the protocol is shown.
    auto calls = host.Calls();
    auto red = std::find_if(calls.begin(), calls.end(), [](const test::HostCall& c) {
        return c.m_Kind == "colour" && c.m_Text == "failure";
    });
    auto show = std::find_if(calls.begin(), calls.end(),
                             [](const test::HostCall& c) { return c.m_Kind == "tolshow"; });
    // The red colour must come before the list is shown. If there were no failure colour, red
    // would be calls.end(), which is not below show, and the check would fail.
    EXPECT_LT(red, show);
    EXPECT_EQ(host.Last("status"), kFailed);
    EXPECT_EQ(host.Texts("show").size(), 1u);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(EngineRun, AFailureInOperationTwoReplacesTheList) {
    // The single value 70.0 for t1.1 serves both points, while V1.1 is in range at the first point
    // and 500.0 at the second. Operation 1 therefore lists t1 alone, and the last list has to name
    // both.
    Start(R"({"elements": {"t1.1": {"value": 70.0}, "V1.1": {"value": [)" + Mid("V1.1", 0) +
          ", 500.0]}}}");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 0);
    EXPECT_EQ(host.Texts("tolcaption"),
              (std::vector<std::string>{"Операция №1"_w, "Операция №2"_w}));
    const std::string last = host.Last("toltext");
    EXPECT_NE(last.find("V1 Тв1= "_w), std::string::npos) << Cp1251ToUtf8(last);
    EXPECT_NE(last.find("t1 Тв1= "_w), std::string::npos);
}

TEST_F(EngineRun, OutOfTolerancePressuresOnlyTurnTheVerdict) {
    Start(R"({"model": 4, "elements": {"P1.1": {"value": 99.0}}})");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 0);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 1);
    EXPECT_TRUE(host.Texts("tolcaption").empty());
    EXPECT_TRUE(host.Texts("tolshow").empty());
    // No red before the end of the run.
    auto colours = host.Texts("colour");
    // Exactly two colours: had the pressure been reported like the temperatures and volumes, a
    // "failure" would also have appeared during the run.
    EXPECT_EQ(colours, (std::vector<std::string>{"normal", "failure"}));
}

struct SelectionCase {
    // Also becomes the suffix of the test name, so it must be unique in the table and consist of
    // letters, digits or underscores.
    const char* m_pName;
    const char* m_pScenario;
    // Expected LastResult: 0 where the value of 900 is tested and fails the run, 1 where it is
    // passed over.
    int m_nResult;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SelectionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* pOut) {
    *pOut << c.m_pName;
}

class EngineRunSelection : public EngineRun, public ::testing::WithParamInterface<SelectionCase> {};

// A DI or P3 far out of range fails the run exactly where it is tested.
TEST_P(EngineRunSelection, DIAndP3AreTestedAsModelSlotAndSettingSay) {
    Start(GetParam().m_pScenario);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), GetParam().m_nResult);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 1);
    for (const std::string& text : recorder.Texts()) {
        EXPECT_EQ(text, kConnect);  // model 4 asks for the current connections
    }
}

// The cases come in pairs. With model 2 a bad DI counts for additionalInput 2 and not for 1; with
// model 4 a bad P3 counts for 1 and not for 2; model 1 ignores DI even with 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRunSelection,
    ::testing::Values(
        SelectionCase{"Model2DI",
                      R"({"model": 2, "additionalInput": 2, "elements": {"DI": {"value": 900}}})",
                      0},
        SelectionCase{"Model2P3Setting",
                      R"({"model": 2, "additionalInput": 1, "elements": {"DI": {"value": 900}}})",
                      1},
        SelectionCase{"Model1NeverDI",
                      R"({"model": 1, "additionalInput": 2, "elements": {"DI": {"value": 900}}})",
                      1},
        SelectionCase{"Model4P3",
                      R"({"model": 4, "additionalInput": 1, "elements": {"P3": {"value": 900}}})",
                      0},
        SelectionCase{"Model4DISetting",
                      R"({"model": 4, "additionalInput": 2, "elements": {"P3": {"value": 900}}})",
                      1}),
    [](const auto& info) { return std::string(info.param.m_pName); });

TEST_F(EngineRun, AnAbsentElementDoesNotFailTheRun) {
    // The value 1000 would be out of tolerance, so the run can pass only because the absent status
    // takes the element out of the test.
    Start(R"({"elements": {"V1.1": {"status": "absent", "value": 1000}}})");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 1);
}

// A scenario with one fault of the simulator.
std::string Faults(const std::string& fault) {
    return R"({"faults": [)" + fault + "]}";
}

TEST_F(EngineRun, EveryDeviceFaultEndsTheRunWithItsTextsAndNoProtocol) {
    struct Case {
        std::string scenario;
        std::string message;
        std::string link;
    } cases[] = {
        {Faults(R"({"request": "model", "count": "all", "action": "noAnswer"})"), kNoAnswer,
         "Нет связи!"_w},
        {Faults(R"({"request": "settingsRead", "nth": 3, "count": "all", "action": "badCrc"})"),
         kBadLink, "5 отрицательных ответов!"_w},
        {Faults(R"({"request": "poverka", "action": "exception", "code": 2})"),
         "Отрицательный ответ от прибора на команду 'ПОВЕРКА'!"_w, ""},
        {Faults(R"({"device": "RG40", "request": "C", "count": "all", "action": "negative"})"),
         kBadLink, "5 отрицательных ответов!"_w},
        {Faults(R"({"request": "writeDate", "nth": 2, "action": "exception", "code": 3})"),
         "Ответ содержит код ошибки! Код 3!  Нет данных за указанную дату!\r\n"_w, ""},
        {Faults(R"({"device": "RG40", "request": "W", "count": "all", "action": "noAnswer"})"),
         kNoAnswer, "Нет связи!"_w},
        // The group answer holds a type the program cannot place.
        {R"({"unhandledType": 44})", "Необрабатываемый описатель элемента данных (тип 44)!"_w, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Each case needs a new directory, simulator and engine, so the fixture is rebuilt by
        // hand. The host is not rebuilt and keeps the calls of earlier cases, which is why the
        // checks below look at the last entries; the recorder is cleared so that its count of one
        // holds for each case.
        TearDown();
        SetUp();
        recorder.Clear();
        Start(c.scenario);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(m_pEngine->LastResult(), 0);
        EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 0);
        ASSERT_EQ(recorder.Texts().size(), 1u);
        EXPECT_EQ(recorder.Texts()[0], c.message) << Cp1251ToUtf8(recorder.Texts()[0]);
        // An empty link text means that the case makes no claim about the link line.
        if (!c.link.empty()) {
            auto links = host.Texts("link");
            EXPECT_EQ(links.back(), c.link);
        }
        EXPECT_EQ(host.Last("status"), kFailed);
        EXPECT_EQ(host.Last("colour"), "failure");
        EXPECT_TRUE(host.Texts("show").empty());
        EXPECT_FALSE(fs::exists(ReportPath()));
    }
}

TEST_F(EngineRun, AnAnswerSplitByAPauseIsRepeatedAndTheRunPasses) {
    Start(R"({"faults": [{"request": "readData", "nth": 2, "action": "split", "pauseMs": 80}]})");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    auto links = host.Texts("link");
    // Without this check the test would also pass if the split answer had been accepted at once.
    EXPECT_NE(std::find(links.begin(), links.end(), "Повтор №1!"_w), links.end());
}

// The first settings-block write is answered late, after its repeat went
// out; the repeat is answered too, a little later, while the program waits
// for the settings read (whose own request the line loses). That second
// acknowledgement is no answer to the settings read: the settings arrive
// whole all the same.
TEST_F(EngineRun, ALateAnswerIsNotTakenForTheAnswerToTheNextRequest) {
    // 1500 ms is longer than the 1000 ms answer timeout set in Start, and that alone makes the
    // repeat go out. Change the one only together with the other.
    Start(R"({"faults": [
        {"request": "settingsBlock", "nth": 1, "action": "delay", "pauseMs": 1500},
        {"request": "settingsBlock", "nth": 2, "action": "delay", "pauseMs": 300},
        {"request": "settingsRead", "nth": 1, "action": "noAnswer"}]})");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    EXPECT_TRUE(recorder.Messages().empty());
    // The simulator's settings: byte i is (7 i + 3) mod 256, byte 193 says DI.
    const uint8_t* pSettings = m_pEngine->m_Hm21.m_Settings;
    for (int i = 0; i < kSettingsSize; ++i) {
        // Byte 0 is 3, byte 1 is 10, and byte 37 wraps from 262 to 6. Byte 193 would be 74 by the
        // formula but holds the additional input, 2. A foreign answer taken as settings would
        // break the pattern.
        ASSERT_EQ(pSettings[i], i == 193 ? 2 : (7 * i + 3) % 256) << "settings byte " << i;
    }
}

TEST_F(EngineRun, AFailingReportGeneratorFailsTheRun) {
    Start("");
    // The setup is accepted with a path that cannot be written, so the error shows only when the
    // protocol is made, after measurements that were all in tolerance.
    m_Setup.m_ReportPath = m_Dir + "/no-such-folder/TempReport.tmp";
    Apply();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 0);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 0);
    EXPECT_EQ(host.Last("status"), kFailed);
    EXPECT_TRUE(host.Texts("show").empty());
}

TEST_F(EngineRun, AReportModeOtherThanZeroOrOneWritesNothing) {
    Start("");
    // Apply accepts the mode; it takes effect at the end of the run, where a missing protocol
    // turns good measurements into a failed result.
    m_Setup.m_nReportMode = 2;
    Apply();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_pEngine->LastResult(), 0);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 0);
    EXPECT_FALSE(fs::exists(ReportPath()));
}

TEST_F(EngineRun, AStopDuringTheCountdownEndsTheRunAtOnce) {
    Start("");
    m_Setup.m_nArchiveSeconds = kArchiveCountdownSeconds;
    m_Setup.m_nCurrentSeconds = kCurrentCountdownSeconds;
    Apply();
    Clock::time_point stopped{};
    host.OnStatus([&](const std::string& text) {
        // The text must be one that the countdown from kArchiveCountdownSeconds really shows, or
        // the stop is never requested.
        if (text == "Операция №1\r\nОжидание.\r\nОсталось 128 сек."_w) {
            stopped = Clock::now();
            // Runs inside the worker's own status call, so RequestStop may only signal; if it
            // waited for the run to end it would wait for itself.
            m_pEngine->RequestStop();
        }
    });
    // 20 seconds is far less than the 128 still left on the countdown, so a stop that went
    // unnoticed fails here.
    ASSERT_TRUE(RunToEnd(20));
    auto took = Clock::now() - stopped;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(host.Last("status"), kForced);
    EXPECT_EQ(host.Last("colour"), "failure");
    EXPECT_TRUE(Requests("end").empty());  // the calculator stays in its mode
    EXPECT_TRUE(host.Texts("show").empty());
    EXPECT_TRUE(recorder.Messages().empty());
    std::printf("stop during the countdown: run ended %.1f ms after the stop\n",
                std::chrono::duration<double, std::milli>(took).count());
}

TEST_F(EngineRun, AStopDuringAnAnswerWaitEndsItWithinTheWait) {
    Start(R"({"faults": [{"request": "poverka", "count": "all", "action": "noAnswer"}]})");
    m_pEngine->SetAnswerTimeoutMs(CExchange::kAnswerTimeoutMs);
    std::thread stopper;
    host.OnStatus([&](const std::string& text) {
        if (text == "Операция №1\r\nКоманда 'Начать поверку'\r\n"_w) {
            // The status text is set before the request goes out, so a stop made right here would
            // come too early. A second thread lets the worker go on and strikes 200 ms later,
            // inside the answer wait.
            stopper = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                m_pEngine->RequestStop();
            });
        }
    });
    auto start = Clock::now();
    ASSERT_TRUE(RunToEnd(20));
    ASSERT_TRUE(stopper.joinable());
    // A std::thread that is still joinable when destroyed terminates the program, so it is joined
    // before the test leaves.
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // One start only: the stop must also prevent the usual repeats of an unanswered request.
    EXPECT_EQ(Requests("start").size(), 1u);
    EXPECT_EQ(host.Last("status"), kForced);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(EngineRun, AStopBetweenTwoWaitsIsNotLost) {
    Start("");
    // Pressed while the worker sets a status text: no exchange and no
    // countdown is waiting at that moment.
    host.OnStatus([&](const std::string& text) {
        if (text == "Операция №1\r\nКоманда 'Пуск импульсов'\r\n"_w) {
            m_pEngine->RequestStop();
        }
    });
    ASSERT_TRUE(RunToEnd(20));
    // The stop stays set until the worker next looks at it, so the command announced by the status
    // text is not sent.
    EXPECT_TRUE(Requests("C").empty());
    EXPECT_EQ(host.Last("status"), kForced);
    EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), 0);
}

TEST_F(EngineRun, DestroyingTheEngineDuringAnAnswerWaitEndsTheWorkerFirst) {
    Start(R"({"faults": [{"request": "model", "count": "all", "action": "noAnswer"}]})");
    m_pEngine->SetAnswerTimeoutMs(CExchange::kAnswerTimeoutMs);
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    // Gives the worker time to send the model request and settle into the wait for its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = Clock::now();
    m_pEngine.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(host.Last("status"), kForced);
    // The unanswered request must not bring up its no-answer box once the stop has come.
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(EngineRun, ASecondStartDuringARunIsRefused) {
    Start("");
    // Keeps the run going for at least a second, so that the refused calls below fall inside it.
    m_Setup.m_nArchiveSeconds = 1;
    Apply();
    ASSERT_EQ(m_pEngine->StartVerification(), 1);
    EXPECT_EQ(m_pEngine->StartVerification(), 0);
    // Nor do the devices change under the run; the report mode may.
    EngineSetup other = m_Setup;
    other.m_nPortHM21 = 99;
    other.m_nNetAddress = 7;
    EXPECT_EQ(ApplyEngineSetup(*m_pEngine, other), 0);
    EXPECT_EQ(m_pEngine->SetPortRG40(99), 0);
    m_pEngine->SetReportMode(1);
    ASSERT_TRUE(m_pEngine->WaitForRunEnd(60000));
    // A second model request would mean that the refused start had set off another run.
    EXPECT_EQ(Requests("model").size(), 1u);
    EXPECT_EQ(m_pEngine->GetDevice(CPoverka::kEntryHM21).m_nComPort, kPortHM21);
    EXPECT_EQ(m_pEngine->GetDevice(CPoverka::kEntryRG40).m_nComPort, kPortRG40);
    EXPECT_EQ(m_pEngine->m_Hm21.m_NetAddress, 0);
    EXPECT_EQ(m_pEngine->LastResult(), 1);
    EXPECT_EQ(m_pEngine->GetReportMode(), 1);
}

TEST_F(EngineRun, SelectingTheSameDeviceTwiceOpensThePortOnce) {
    Start("");
    CPoverka& e = *m_pEngine;
    EXPECT_EQ(e.SelectDevice(kDeviceNameHM21), 1);
    int handle = e.m_Port.GetHandle();
    ASSERT_NE(handle, kInvalidHandle);
    EXPECT_EQ(e.SelectDevice(kDeviceNameHM21), 1);
    // Both devices share m_Port, so an unchanged handle shows that the second selection left the
    // open port alone.
    EXPECT_EQ(e.m_Port.GetHandle(), handle);
    EXPECT_EQ(e.m_Port.GetBaudRate(), kBaudHM21);
    // Any name other than the calculator's selects the stand.
    EXPECT_EQ(e.SelectDevice("anything else"), 1);
    EXPECT_EQ(e.m_Port.GetBaudRate(), kBaudRG40);
    EXPECT_EQ(e.GetDevice(CPoverka::kEntryOpen).m_nComPort, kPortRG40);
    // Another calculator port picked between runs: the next selection reopens.
    EXPECT_EQ(e.SetPortHM21(kPortRG40), 1);
    EXPECT_EQ(e.SelectDevice(kDeviceNameHM21), 1);
    // Port 22 was already open for the stand, so its number alone proves nothing; the calculator's
    // baud rate on the next line shows that the port was set up anew.
    EXPECT_EQ(e.m_Port.GetPortNumber(), kPortRG40);
    EXPECT_EQ(e.m_Port.GetBaudRate(), kBaudHM21);
}
}  // namespace
}  // namespace lumbra
