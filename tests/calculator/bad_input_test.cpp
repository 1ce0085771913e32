// Answers are untrusted: whatever an answer claims, the analysis must not
// read past the bytes received, must not crash, and must refuse with one box
// where it refuses. Each case runs twice, with the buffer beyond the received
// bytes filled with 0x00 and with 0xFF: any read past the block shows as a
// different outcome.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "protocol_fixture.h"

namespace lumbra::test {
namespace {

using Prepare = std::function<void(CHM21Protocol&)>;

struct Outcome {
    int m_Result = -1;
    std::vector<std::string> m_Texts;
    std::string m_State;
};

std::string StateOf(const CHM21Protocol& p) {
    std::ostringstream s;
    s << p.m_Model << '|' << p.m_PropFormat << '|';
    for (const ElementDescriptor& d : p.m_Descr) {
        s << d.m_Code << ',' << d.m_Width << ';';
    }
    for (const ElementValue& v : p.m_SlotProps) {
        s << v.m_Unit << ',' << int(v.m_Digits) << ';';
    }
    for (const UnitRec& r : p.m_UnitRecs) {
        s << Hex(Bytes(r.m_Text, r.m_Text + 7)) << int(r.m_Status[0]) << int(r.m_Status[1]);
    }
    for (const DigitRec& r : p.m_DigitRecs) {
        s << int(r.m_Digits) << int(r.m_Status[0]) << int(r.m_Status[1]);
    }
    for (const UnitText& t : p.m_UnitTexts) {
        s << t.m_Text << int(t.m_Status[0]) << int(t.m_Status[1]);
    }
    for (const CElement& e : p.m_Elements.m_Element) {
        s << e.m_StrValue << ',' << e.m_Value << ',' << e.m_Unit << ',' << e.m_Status << ';';
    }
    s << Hex(Bytes(p.m_Settings, p.m_Settings + sizeof p.m_Settings));
    return s.str();
}

class BadInputTest : public ::testing::Test {
  protected:
    // The analysis of nReceived bytes of the answer (CRC included), handed
    // over as a block in a buffer whose other bytes are fill.
    Outcome Run(const Prepare& setup, const Bytes& answer, std::size_t nReceived, uint8_t fill) {
        CReceivedBlock block;
        block.Set(Bytes(answer.begin(), answer.begin() + std::min(answer.size(), nReceived)),
                  nReceived, fill);
        return Analysed(setup, [&](CHM21Protocol& p) { return p.AnalizeHM21Answer(block.Span()); });
    }
    // The same through the port's entry point, with its receive buffer and
    // received length as the read thread leaves them.
    Outcome RunThroughPort(const Prepare& setup, const Bytes& answer, std::size_t nReceived,
                           uint8_t fill) {
        CComPort port;
        std::memset(port.m_RxBuffer, fill, sizeof port.m_RxBuffer);
        std::memcpy(port.m_RxBuffer, answer.data(), std::min(answer.size(), nReceived));
        port.m_RxLength = static_cast<uint32_t>(nReceived);
        return Analysed(setup, [&](CHM21Protocol& p) {
            p.m_pPort = &port;
            return p.AnalizeHM21Answer();
        });
    }
    Outcome Analysed(const Prepare& setup, const std::function<int(CHM21Protocol&)>& analyse) {
        CMessageRecorder recorder;
        CScopedMessageSink scoped(recorder);
        auto pProtocol = std::make_unique<CHM21Protocol>();
        CHM21Protocol& p = *pProtocol;
        p.SetGroupSettleMs(0);
        setup(p);
        Outcome o;
        o.m_Result = analyse(p);
        o.m_Texts = recorder.Texts();
        o.m_State = StateOf(p);
        return o;
    }

    // Runs the answer cut to nReceived bytes (CRC included) against both
    // fills and checks the common rules; returns the outcome.
    Outcome Check(const Prepare& setup, const Bytes& answer, std::size_t nReceived,
                  const std::string& what) {
        const Outcome zeros = Run(setup, answer, nReceived, 0x00);
        const Outcome ones = Run(setup, answer, nReceived, 0xFF);
        EXPECT_EQ(zeros.m_Result, ones.m_Result) << what;
        EXPECT_EQ(zeros.m_Texts, ones.m_Texts) << what;
        EXPECT_EQ(zeros.m_State, ones.m_State) << what;
        EXPECT_TRUE(zeros.m_Result == 0 || zeros.m_Result == 1) << what;
        // A refusal shows exactly one box; an acceptance none.
        EXPECT_EQ(zeros.m_Texts.size(), zeros.m_Result == 0 ? 1u : 0u)
            << what << " " << ::testing::PrintToString(zeros.m_Texts);
        return zeros;
    }

    // Every value of byte nAt, and every cut of the answer.
    void Sweep(const char* name, const Prepare& setup, Bytes answer, std::vector<std::size_t> at) {
        answer.push_back(0x5A);  // stand-ins for the CRC
        answer.push_back(0xA5);
        for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
            Check(setup, answer, cut, std::string(name) + " cut " + std::to_string(cut));
        }
        for (std::size_t pos : at) {
            for (int v = 0; v < 256; ++v) {
                Bytes a = answer;
                a[pos] = static_cast<uint8_t>(v);
                const std::string what =
                    std::string(name) + " byte " + std::to_string(pos) + " = " + std::to_string(v);
                Check(setup, a, a.size(), what);
                Check(setup, a, a.size() / 2, what + " half");
            }
        }
    }
};

Bytes WithSection(Bytes head, const Bytes& section) {
    head.insert(head.end(), section.begin(), section.end());
    head[2] = static_cast<uint8_t>(section.size());
    return head;
}

const Prepare kGroupRead = [](CHM21Protocol& p) { p.BuildReadGroup(); };
const Prepare kFixedProps = [](CHM21Protocol& p) { p.BuildReadProps(); };
const Prepare kVariableProps = [](CHM21Protocol& p) {
    p.m_PropFormat = 1;
    p.BuildReadProps();
};
const Prepare kValues = [](CHM21Protocol& p) {
    p.m_ActList = {{0x03, 4}, {0x00, 2}, {0x51, 4}};
    p.BuildReadType(0);
};

TEST_F(BadInputTest, GroupRead) {
    const Bytes answer =
        WithSection({0x01, 0x03, 0x00}, {0x03, 0, 0, 0, 4, 0, 0x51, 0, 0, 0, 4, 0});
    Sweep("group", kGroupRead, answer, {1, 2, 3, 9});
}

TEST_F(BadInputTest, Properties) {
    Bytes fixed(87, 0x20);
    Sweep("fixed", kFixedProps, WithSection({0x01, 0x03, 0x00}, fixed), {1, 2});
    Bytes variable;
    for (int u = 0; u < 7; ++u) {
        variable.insert(variable.end(), {2, 0, 0xAC, '3', 0, 0});
    }
    for (int d = 0; d < 8; ++d) {
        variable.insert(variable.end(), {3, 0, 0});
    }
    // byte 2 the count, 3 and 4 the first text length, 9 the second's low byte
    Sweep("variable", kVariableProps, WithSection({0x01, 0x03, 0x00}, variable), {1, 2, 3, 4, 9});
}

TEST_F(BadInputTest, Values) {
    const Bytes section = {0x39, 0x30, 0, 0, 0xC0, 0,    0x1A, 0x1A,
                           0x40, 3,    0, 0, 0x10, 0x40, 0xC0, 0};
    Sweep("values", kValues, WithSection({0x01, 0x03, 0x00}, section), {1, 2, 7, 8, 15});
}

TEST_F(BadInputTest, SimpleAnswersAndExceptions) {
    const Prepare model = [](CHM21Protocol& p) { p.BuildReadModel(); };
    const Prepare settings = [](CHM21Protocol& p) {
        p.m_SettingsBlock = 7;
        p.BuildReadSettings();
    };
    const Prepare probe = [](CHM21Protocol& p) {
        p.m_NoAnalysis = 1;
        p.BuildReadProps();
    };
    const Prepare poverka = [](CHM21Protocol& p) { p.BuildPoverka(2, p.m_ArchDate, 0, 0); };
    const Prepare date = [](CHM21Protocol& p) {
        p.m_DataType = 0;
        p.BuildWriteDate(p.m_ArchDate);
    };
    const Prepare select = [](CHM21Protocol& p) { p.BuildSelectType(6); };
    Bytes data(130, 0x42);
    data[0] = 0x01;
    data[1] = 0x03;
    data[2] = 0x80;
    Sweep("model", model, Bytes(data.begin(), data.begin() + 24), {1, 2});
    Sweep("settings", settings, data, {1, 2});
    Sweep("probe", probe, Bytes(data.begin(), data.begin() + 70), {1, 2});
    for (const Prepare* pSetup : {&poverka, &date, &select}) {
        Sweep("exception", *pSetup, {0x01, 0x90, 0x05}, {1, 2});
    }
}

TEST_F(BadInputTest, AnswersClaimingMoreThanReceivedAreRefusedWithTheirBox) {
    struct Case {
        const char* m_Name;
        Prepare m_Setup;
        Bytes m_Answer;          // full, without CRC
        std::size_t m_Received;  // CRC included
        const char* m_Text;
    };
    Bytes fixed = WithSection({0x01, 0x03, 0x00}, Bytes(87, 0x20));
    Bytes values = WithSection({0x01, 0x03, 0x00}, Bytes(16, 0x01));
    const Case cases[] = {
        {"group 12 with 6", kGroupRead,
         WithSection({0x01, 0x03, 0x00}, {0x03, 0, 0, 0, 4, 0, 0x04, 0, 0, 0, 4, 0}), 3 + 6 + 2,
         "Неожиданная длина секции данных!AnalizeReadGroupActElem()"_w},
        {"fixed props 87 with 86", kFixedProps, fixed, 3 + 86 + 2,
         "Неожиданная длина секции данных!AnalizeReadDataByGroupForProp()"_w},
        {"variable props 87 with 40", kVariableProps, fixed, 3 + 40 + 2,
         "Неожиданная длина секции данных!AnalizeReadDataByGroupForProp()"_w},
        {"values 16 with 15", kValues, values, 3 + 15 + 2,
         "Неожиданная длина (16) секции данных!"_w},
    };
    for (const Case& c : cases) {
        const Outcome o = Check(c.m_Setup, c.m_Answer, c.m_Received, c.m_Name);
        EXPECT_EQ(o.m_Result, 0) << c.m_Name;
        EXPECT_EQ(o.m_Texts, std::vector<std::string>{c.m_Text}) << c.m_Name;
    }
}

// The port's entry point reads what the read thread stored; a received
// length beyond the buffer makes the whole buffer count as received.
TEST_F(BadInputTest, ReceivedLengthBeyondTheBufferIsBoundedByIt) {
    Bytes values = WithSection({0x01, 0x03, 0x00}, Bytes(16, 0x01));
    EXPECT_EQ(RunThroughPort(kValues, values, 100000, 0xFF).m_Result, 1);
    // 42 descriptors out of the buffer's tail: of type 0 they are taken, of
    // type 0xFF refused; in either case nothing beyond the buffer is read.
    Bytes group = {0x01, 0x03, 0xFC};
    EXPECT_EQ(RunThroughPort(kGroupRead, group, 100000, 0x00).m_Result, 1);
    const Outcome refused = RunThroughPort(kGroupRead, group, 100000, 0xFF);
    EXPECT_EQ(refused.m_Result, 0);
    EXPECT_EQ(refused.m_Texts,
              std::vector<std::string>{"Необрабатываемый описатель элемента данных (тип 255)!"_w});
}

}  // namespace
}  // namespace lumbra::test
