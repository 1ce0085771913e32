// The fault matrix: every fault the simulator can inject, at each step of a
// whole run where it applies, against lumbra-sim. Each case checks what the
// run ends with (the message boxes, the link-status line, the final status
// text, the result and whether a protocol is written), then that the next run
// on the same lines passes cleanly.
//
// The result is named by the exit status lumbra-cli gives for it: 0 passed
// (protocol), 1 a protocol with a negative verdict, 2 failed (no protocol).

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_sink.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "procedure/poverka.h"
#include "tests/procedure/recording_host.h"
#include "tests/procedure/sim_bench.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;

// The answer wait of these runs; the late answers are timed against it.
// Long enough that a simulator slowed by a loaded machine still answers in
// time where an answer is meant to come in time.
constexpr uint32_t kAnswerMs = 1000;
constexpr int kLateOnceMs = kAnswerMs * 3 / 2;     // after the wait, before the repeat's
constexpr int kLateAlwaysMs = kAnswerMs * 11 / 2;  // after the fifth sending's wait

const std::string kNoAnswer =
    "Прибор не отвечает!\r\n\r\nВНИМАНИЕ:\r\nУбедитесь в том, что:\r\n -на вычислителе HM21 "
    "установлена скорость обмена 9600 бит/сек.;\r\n -сетевой адрес вычислителя, установленный в "
    "программе, совпадает с действительным сетевым адресом вычислителя."_w;
const std::string kBadLink = "Соединение прервано из-за плохой связи!"_w;
const std::string kNoLink = "Нет связи!"_w;
const std::string kFiveNegative = "5 отрицательных ответов!"_w;
const std::string kPassed = "Поверка\r\nзавершена\r\nуспешно"_w;
const std::string kFailed = "Процедура\r\nзавершена\r\nне успешно"_w;
const std::string kConnect =
    "Выполните необходимые подключения для поверки по текущим значениям!"_w;

enum class Fault {
    kNoAnswer,    // every sending of the frame is lost
    kBadCrc,      // every answer to it has a bad checksum
    kSplit,       // one answer comes in two parts with a pause between
    kException,   // one exception answer with a code
    kNegative,    // the stand answers N to every sending
    kLateOnce,    // one answer comes after its wait, before the repeat's
    kLateAlways,  // the answer comes after the wait of every repeat
    kVanish,      // the simulator is killed at the request
    kUnhandled,   // the group answer holds a descriptor type the program cannot place
};

// What the calculator's answer analysis does with an exception answer at a
// step (the stand has no exceptions).
enum class OnException {
    kNone,         // stand step
    kModelZero,    // the model is read from it: 0, no tolerance check can pass
    kAccepted,     // not looked at (settings, or m_NoAnalysis set, or the type is not 6)
    kPoverka,      // the verification command's own refusal
    kCodeText,     // type 6 selected: the code text alone
    kGroupLength,  // group read: the code stands where the byte count is
    kPropsLength,  // properties read: the same
    kDateError,    // the date write's decoding of the code
    kValueError,   // a value read's decoding of the code
};

struct Step {
    const char* m_pName;
    const char* m_pDevice;   // HM21 or RG40
    const char* m_pRequest;  // the simulator's request kind
    int m_nNth;              // which request of that kind in a run without faults
    int m_nModel;            // 4 for the current-value steps
    OnException m_OnException;
};

// The steps of a whole run, each the first request of its kind unless the
// name says otherwise; model 4 for the current-value operations.
const Step kSteps[] = {
    {"Model", "HM21", "model", 1, 3, OnException::kModelZero},
    {"SettingsBlock", "HM21", "settingsBlock", 1, 3, OnException::kAccepted},
    {"SettingsRead", "HM21", "settingsRead", 1, 3, OnException::kAccepted},
    {"PoverkaStart", "HM21", "poverka", 1, 3, OnException::kPoverka},
    {"SelectType6", "HM21", "selectType", 1, 3, OnException::kCodeText},
    {"WriteGroupProps", "HM21", "writeGroup", 2, 3, OnException::kCodeText},
    {"ReadGroup", "HM21", "readGroup", 1, 3, OnException::kGroupLength},
    {"WriteDateUnanalysed", "HM21", "writeDate", 1, 3, OnException::kAccepted},
    {"WriteDate", "HM21", "writeDate", 2, 3, OnException::kDateError},
    {"ReadProbe", "HM21", "readProbe", 1, 3, OnException::kAccepted},
    {"ReadProps", "HM21", "readProps", 1, 3, OnException::kPropsLength},
    {"ReadValues", "HM21", "readValues", 2, 3, OnException::kValueError},
    {"CurrentSelectType4", "HM21", "selectType", 5, 4, OnException::kAccepted},
    {"CurrentReadType4", "HM21", "readValues", 5, 4, OnException::kAccepted},
    {"CurrentReadGroup", "HM21", "readGroup", 3, 4, OnException::kGroupLength},
    {"CurrentWriteGroup", "HM21", "writeGroup", 7, 4, OnException::kAccepted},
    {"CurrentReadValues", "HM21", "readValues", 6, 4, OnException::kValueError},
    {"StandW", "RG40", "W", 1, 3, OnException::kNone},
    {"StandP", "RG40", "P", 1, 3, OnException::kNone},
    {"StandC", "RG40", "C", 1, 3, OnException::kNone},
    {"CurrentStandW", "RG40", "W", 11, 4, OnException::kNone},
};

struct Case {
    std::string m_Name;
    const Step* m_pStep;  // null for kUnhandled
    Fault m_Fault;
    int m_nCode = 0;  // exception code
};

void PrintTo(const Case& c, std::ostream* pOut) {
    *pOut << c.m_Name;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    const std::pair<Fault, const char*> hm21Faults[] = {
        {Fault::kNoAnswer, "NoAnswer"},     {Fault::kBadCrc, "BadCrc"},
        {Fault::kSplit, "Split"},           {Fault::kLateOnce, "LateOnce"},
        {Fault::kLateAlways, "LateAlways"}, {Fault::kVanish, "Vanish"}};
    const std::pair<Fault, const char*> rg40Faults[] = {
        {Fault::kNoAnswer, "NoAnswer"},     {Fault::kNegative, "Negative"},
        {Fault::kSplit, "Split"},           {Fault::kLateOnce, "LateOnce"},
        {Fault::kLateAlways, "LateAlways"}, {Fault::kVanish, "Vanish"}};
    for (const Step& step : kSteps) {
        const bool bStand = std::string(step.m_pDevice) == "RG40";
        for (const auto& [fault, name] : bStand ? rg40Faults : hm21Faults) {
            cases.push_back({std::string(step.m_pName) + "_" + name, &step, fault});
        }
        if (!bStand) {
            // 4 is no code the calculator defines.
            for (int code : {2, 3, 5, 6, 4}) {
                cases.push_back({std::string(step.m_pName) + "_Exception" + std::to_string(code),
                                 &step, Fault::kException, code});
            }
        }
    }
    cases.push_back({"ReadGroup_UnhandledType", nullptr, Fault::kUnhandled});
    return cases;
}

// The scenario of a case: the model and the one fault.
std::string ScenarioOf(const Case& c) {
    if (c.m_Fault == Fault::kUnhandled) {
        return R"({"unhandledType": 44})";
    }
    const Step& s = *c.m_pStep;
    std::ostringstream fault;
    fault << R"({"device": ")" << s.m_pDevice << R"(", "request": ")" << s.m_pRequest
          << R"(", "nth": )" << s.m_nNth << ", ";
    switch (c.m_Fault) {
        case Fault::kNoAnswer:
        case Fault::kBadCrc:
        case Fault::kNegative:
            // Every sending of the frame in this run; the next run's go free.
            fault << R"("count": 5, "action": ")"
                  << (c.m_Fault == Fault::kNoAnswer ? "noAnswer"
                      : c.m_Fault == Fault::kBadCrc ? "badCrc"
                                                    : "negative")
                  << '"';
            break;
        case Fault::kSplit:
            fault << R"("action": "split", "pauseMs": 100)";
            break;
        case Fault::kException:
            fault << R"("action": "exception", "code": )" << c.m_nCode;
            break;
        case Fault::kLateOnce:
            fault << R"("action": "delay", "pauseMs": )" << kLateOnceMs;
            break;
        case Fault::kLateAlways:
            // The simulator answers one request at a time: while it holds
            // this answer back, the repeats wait behind it too.
            fault << R"("action": "delay", "pauseMs": )" << kLateAlwaysMs;
            break;
        case Fault::kVanish:
            fault << R"("action": "vanish")";
            break;
        case Fault::kUnhandled:
            break;
    }
    fault << "}";
    return R"({"model": )" + std::to_string(s.m_nModel) + R"(, "faults": [)" + fault.str() + "]}";
}

enum class Result { kPassed = 0, kNegativeVerdict = 1, kFailed = 2 };

struct Expected {
    Result m_Result = Result::kPassed;
    std::vector<std::string> m_Boxes;   // in order, the connection message left out
    std::optional<std::string> m_Link;  // the last link-status text
    // What the link-status line said in the run, its blank and empty texts
    // left out; or, with m_bRepeatedOnce, only repeats counting up from 1
    // until the frame was taken.
    std::vector<std::string> m_Said;
    bool m_bRepeatedOnce = false;
    bool m_bPortErrors = false;  // the port's threads may show theirs first
};

std::string RepeatText(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "Повтор №%d!"_w, n);
    return text;
}

// The repeats of a frame that gets no good answer: the number counts the
// missing answers, so a stand's negatives alone repeat with 0.
std::vector<std::string> Repeats(bool bCounted, const std::string& last) {
    std::vector<std::string> said;
    for (int n = 1; n <= 4; ++n) {
        said.push_back(RepeatText(bCounted ? n : 0));
    }
    said.push_back(last);
    return said;
}

// Nothing but repeats counting up from 1, at least one.
bool RepeatedUntilTaken(const std::vector<std::string>& said) {
    for (std::size_t i = 0; i < said.size(); ++i) {
        if (said[i] != RepeatText(static_cast<int>(i) + 1)) {
            return false;
        }
    }
    return !said.empty();
}

std::string CodeText(int code) {
    char text[64];
    std::snprintf(text, sizeof text, "Ответ содержит код ошибки! Код %d!  "_w, code);
    return text;
}

// The text the exception table gives a code; bDate for the date write's
// column, with the archive date of the run for code 5.
std::string CodeDetail(int code, bool bDate, const uint8_t archDate[4]) {
    switch (code) {
        case 2:
            return "Неверно задан тип архива!"_w;
        case 3:
            return "Нет данных за указанную дату!"_w;
        case 5: {
            if (!bDate) {
                return "";
            }
            char text[160];
            std::snprintf(text, sizeof text,
                          "%d/%d/%d:%d изменена схема измерения! Измените группу активных "
                          "элементов!"_w,
                          archDate[0], archDate[1], 2000 + archDate[2], archDate[3]);
            return text;
        }
        case 6:
            return "Ошибка команды Modbus!"_w;
        default:
            return "Неизвестная ошибка!"_w;
    }
}

// A frame given up after its repeats: the box, the link's last text.
Expected GaveUp(const std::string& box, const std::string& link, bool bCounted) {
    Expected e;
    e.m_Result = Result::kFailed;
    e.m_Boxes = {box};
    e.m_Link = link;
    e.m_Said = Repeats(bCounted, link);
    return e;
}

// An answer the analysis refuses: its one box, and the link-status line as
// the answer left it, emptied.
Expected Refused(std::string box) {
    Expected e;
    e.m_Result = Result::kFailed;
    e.m_Boxes = {std::move(box)};
    e.m_Link = "";
    return e;
}

Expected ExpectedOf(const Case& c, const uint8_t archDate[4]) {
    Expected e;
    switch (c.m_Fault) {
        case Fault::kNoAnswer:
        case Fault::kLateAlways:
            return GaveUp(kNoAnswer, kNoLink, true);
        case Fault::kVanish:
            e = GaveUp(kNoAnswer, kNoLink, true);
            e.m_bPortErrors = true;
            return e;
        case Fault::kBadCrc:
            // A bad checksum counts as a negative and as a missing answer.
            return GaveUp(kBadLink, kFiveNegative, true);
        case Fault::kNegative:
            return GaveUp(kBadLink, kFiveNegative, false);
        case Fault::kSplit:
            // A calculator's answer in two parts fails its checksum and is
            // asked again; the stand's first byte is its whole answer.
            e.m_bRepeatedOnce = std::string(c.m_pStep->m_pDevice) == "HM21";
            return e;
        case Fault::kLateOnce:
            e.m_bRepeatedOnce = true;
            return e;
        case Fault::kUnhandled:
            return Refused("Необрабатываемый описатель элемента данных (тип 44)!"_w);
        case Fault::kException:
            break;
    }
    const int code = c.m_nCode;
    switch (c.m_pStep->m_OnException) {
        case OnException::kNone:
        case OnException::kAccepted:
            return e;
        case OnException::kModelZero:
            // Read for both archive operations; the run goes on to its
            // protocol with a negative verdict.
            e.m_Result = Result::kNegativeVerdict;
            e.m_Boxes = {"Необрабатываемая модель прибора!"_w,
                         "Необрабатываемая модель прибора!"_w};
            return e;
        case OnException::kPoverka:
            return Refused("Отрицательный ответ от прибора на команду 'ПОВЕРКА'!"_w);
        case OnException::kCodeText:
            return Refused(CodeText(code));
        case OnException::kGroupLength:
            return Refused("Неожиданная длина секции данных!AnalizeReadGroupActElem()"_w);
        case OnException::kPropsLength:
            return Refused("Неожиданная длина секции данных!AnalizeReadDataByGroupForProp()"_w);
        case OnException::kDateError:
            return Refused(CodeText(code) + CodeDetail(code, true, archDate) + "\r\n");
        case OnException::kValueError:
            return Refused(CodeText(code) + CodeDetail(code, false, archDate) + "\r\n");
    }
    return e;
}

// The link-status texts that say something (not emptied, not blanked).
std::vector<std::string> Said(const std::vector<std::string>& links) {
    std::vector<std::string> said;
    for (const std::string& l : links) {
        if (l.find_first_not_of(' ') != std::string::npos) {
            said.push_back(l);
        }
    }
    return said;
}

std::string Utf8(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        out += "[" + Cp1251ToUtf8(t) + "] ";
    }
    return out;
}

class FaultMatrix : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override { m_pEngine.reset(); }

    // One run to its end; the boxes it showed, the connection message left out.
    std::vector<std::string> Run() {
        m_Recorder.Clear();
        m_nFirstCall = m_Host.Calls().size();
        fs::remove(m_Bench.ReportPath());
        EXPECT_EQ(m_pEngine->StartVerification(), 1);
        EXPECT_TRUE(m_pEngine->WaitForRunEnd(120 * 1000));
        std::vector<std::string> boxes;
        for (const std::string& text : m_Recorder.Texts()) {
            if (text != kConnect) {
                boxes.push_back(text);
            }
        }
        return boxes;
    }
    // Returns once the simulator's trace has not grown for a second (at most
    // after 30 s): it has answered everything it was asked.
    void WaitUntilTheLinesAreQuiet() const {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::size_t nSize = m_Bench.Trace().size();
        auto since = Clock::now();
        while (Clock::now() < deadline && Clock::now() - since < std::chrono::seconds(1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::size_t nNow = m_Bench.Trace().size();
            if (nNow != nSize) {
                nSize = nNow;
                since = Clock::now();
            }
        }
    }
    // The texts of one kind of host call in the last run.
    std::vector<std::string> RunTexts(const std::string& kind) const {
        std::vector<std::string> texts;
        auto calls = m_Host.Calls();
        for (std::size_t i = m_nFirstCall; i < calls.size(); ++i) {
            if (calls[i].m_Kind == kind) {
                texts.push_back(calls[i].m_Text);
            }
        }
        return texts;
    }
    void ExpectResult(Result result) {
        const bool bProtocol = result != Result::kFailed;
        EXPECT_EQ(m_pEngine->LastResult(), result == Result::kPassed ? 1 : 0);
        EXPECT_EQ(m_pEngine->m_bReportGenerated.load(), bProtocol ? 1 : 0);
        EXPECT_EQ(fs::exists(m_Bench.ReportPath()), bProtocol);
        EXPECT_EQ(RunTexts("show").size(), bProtocol ? 1u : 0u);
        auto status = RunTexts("status");
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), result == Result::kPassed ? kPassed : kFailed)
            << Cp1251ToUtf8(status.back());
    }

    CMessageRecorder m_Recorder;
    CScopedMessageSink m_Scoped{m_Recorder};
    test::CRecordingHost m_Host;
    test::CSimBench m_Bench;
    std::unique_ptr<CPoverka> m_pEngine;
    std::size_t m_nFirstCall = 0;
};

TEST_P(FaultMatrix, EndsWithItsTextsAndTheNextRunIsClean) {
    const Case& c = GetParam();
    const std::string scenario = ScenarioOf(c);
    SCOPED_TRACE(scenario);
    ASSERT_TRUE(m_Bench.StartSim(scenario));
    m_pEngine = m_Bench.MakeEngine(m_Host, kAnswerMs);

    std::vector<std::string> boxes = Run();
    const Expected expected = ExpectedOf(c, m_pEngine->m_Hm21.m_ArchDate);
    if (expected.m_bPortErrors && !boxes.empty()) {
        // The port's threads meet the hang-up first: each shows its error
        // (the read's system text, the write's own) and ends.
        const std::string kPortErrors[] = {SystemErrorText(EIO), "FileRead command error!",
                                           "FileWrite command error!", "SETDTR command error!",
                                           "SETRTS command error!"};
        std::vector<std::string> rest;
        for (const std::string& box : boxes) {
            if (std::find(std::begin(kPortErrors), std::end(kPortErrors), box) ==
                std::end(kPortErrors)) {
                rest.push_back(box);
            }
        }
        boxes = rest;
    }
    EXPECT_EQ(boxes, expected.m_Boxes) << Utf8(boxes);
    auto links = RunTexts("link");
    if (expected.m_Link) {
        ASSERT_FALSE(links.empty());
        EXPECT_EQ(links.back(), *expected.m_Link) << Cp1251ToUtf8(links.back());
    }
    std::vector<std::string> said = Said(links);
    if (expected.m_bRepeatedOnce) {
        EXPECT_TRUE(RepeatedUntilTaken(said)) << Utf8(said);
    } else {
        EXPECT_EQ(said, expected.m_Said) << Utf8(said);
    }
    ExpectResult(expected.m_Result);
    std::printf("matrix %s: result %d, links %s, boxes %s\n", c.m_Name.c_str(),
                static_cast<int>(expected.m_Result), Utf8(said).c_str(), Utf8(boxes).c_str());

    // The next run on the same lines. A simulator that went away is started again on the same link
    // paths, and the same engine must find it (its port's threads ended with the hang-up). One
    // whose every group answer is broken is replaced for an engine of its own.
    if (c.m_Fault == Fault::kVanish || c.m_Fault == Fault::kUnhandled) {
        if (c.m_Fault == Fault::kUnhandled) {
            m_pEngine.reset();
        }
        ASSERT_TRUE(m_Bench.StartSim(
            c.m_pStep != nullptr ? R"({"model": )" + std::to_string(c.m_pStep->m_nModel) + "}"
                                 : ""));
        if (c.m_Fault == Fault::kUnhandled) {
            m_pEngine = m_Bench.MakeEngine(m_Host, kAnswerMs);
        }
    }
    if (c.m_Fault == Fault::kLateAlways) {
        // The simulator still owes the answers it held back past every
        // repeat; when they come depends on how busy the machine is. Once it
        // has sent them, they wait on the line for the next run to discard.
        WaitUntilTheLinesAreQuiet();
    }
    boxes = Run();
    EXPECT_TRUE(boxes.empty()) << "next run: " << Utf8(boxes);
    // Nothing of the last run is left on the lines.
    said = Said(RunTexts("link"));
    EXPECT_TRUE(said.empty()) << "next run: " << Utf8(said);
    ExpectResult(Result::kPassed);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrix, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.m_Name; });

}  // namespace
}  // namespace lumbra
