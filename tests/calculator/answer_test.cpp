/*
 * Feeds hand-made reply bytes to the HM21 protocol object and checks the result, the fields taken
 * from the reply and the messages shown. A Build call or a field set by hand fixes the request the
 * reply is judged against, Receive supplies the bytes, and Analyse returns 1 for accepted or 0 for
 * refused. A received reply stays in place, so several tests change only the request and analyse
 * the same bytes again. Messages also pile up until m_Recorder is cleared, which the expected
 * counts depend on.
 */
#include <gtest/gtest.h>

#include "protocol_fixture.h"

namespace lumbra::test {
namespace {

// An exception answer with the given code to a request of function f.
Bytes Exception(uint8_t f, uint8_t code) {
    // The high bit marks an exception: function 0x10 becomes 0x90. The code follows as the third
    // byte, where a normal read reply has its byte count.
    return {0x01, static_cast<uint8_t>(f | 0x80), code};
}

// Three header bytes and 16 of data, as the count 0x10 says, make 19 bytes, so index 18 is the
// last one.
Bytes ModelAnswer(uint8_t model) {
    Bytes a = {0x01, 0x03, 0x10};
    a.resize(3 + 16, 0x00);
    a[18] = model;
    return a;
}

TEST_F(ProtocolTest, NoAnalysisAcceptsEveryAnswerUnread) {
    // With this flag set even an exception reply and the request kind 3 are accepted in silence;
    // without it UnknownRequestKindIsAnInternalFault expects a refusal for that kind.
    m_Hm21.m_NoAnalysis = 1;
    struct Case {
        const char* m_Name;
        void (*m_Build)(CHM21Protocol&);
    };
    const Case cases[] = {
        {"poverka", [](CHM21Protocol& p) { p.BuildPoverka(2, p.m_ArchDate, 0, 0); }},
        {"write date", [](CHM21Protocol& p) { p.BuildWriteDate(p.m_ArchDate); }},
        {"read type 0", [](CHM21Protocol& p) { p.BuildReadType(0); }},
        {"read group", [](CHM21Protocol& p) { p.BuildReadGroup(); }},
        {"select 6", [](CHM21Protocol& p) { p.BuildSelectType(6); }},
        {"unknown kind", [](CHM21Protocol& p) { p.m_RequestKind = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        c.m_Build(m_Hm21);
        Receive(Exception(0x10, 3));
        EXPECT_EQ(Analyse(), 1);
    }
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(m_Hm21.m_Descr[0].m_Code, 0xFFFFFFFFu);
}

TEST_F(ProtocolTest, FormatProbeAnswerByte64SetsThePropertiesFormat) {
    Bytes answer = {0x01, 0x03, 0x60};
    answer.resize(3 + 0x60, 0x00);
    // The neighbours hold 9, so reading one byte too early or too late would show as a wrong
    // format.
    answer[64] = 2;
    answer[63] = 9;
    answer[65] = 9;
    // The format is taken although analysis is switched off.
    m_Hm21.m_NoAnalysis = 1;
    m_Hm21.BuildFormatProbe();
    m_Hm21.BuildReadProps();
    Receive(answer);
    EXPECT_EQ(Analyse(), 1);
    EXPECT_EQ(m_Hm21.m_PropFormat, 2);
    // Not a properties read: nothing is taken.
    m_Hm21.m_PropFormat = 0;
    // The reply with 2 in byte 64 is still the one received, so a format that stays 0 shows that
    // the request decides whether the byte is taken.
    m_Hm21.BuildReadType(0);
    EXPECT_EQ(Analyse(), 1);
    EXPECT_EQ(m_Hm21.m_PropFormat, 0);
    // Properties type but not a data read.
    m_Hm21.BuildSelectType(6);
    EXPECT_EQ(Analyse(), 1);
    EXPECT_EQ(m_Hm21.m_PropFormat, 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, ModelAnswerByte18IsTheModel) {
    m_Hm21.BuildReadModel();
    Receive(ModelAnswer(3));
    EXPECT_EQ(Analyse(), 1);
    EXPECT_EQ(m_Hm21.m_Model, 3);
    // Neither the exception bit nor the count is looked at.
    Bytes odd = ModelAnswer(4);
    odd[1] = 0x83;
    odd[2] = 0x00;
    Receive(odd);
    EXPECT_EQ(Analyse(), 1);
    EXPECT_EQ(m_Hm21.m_Model, 4);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, PoverkaRefusesOnlyAnExceptionAnswer) {
    m_Hm21.BuildPoverka(2, m_Hm21.m_ArchDate, 0, 0);
    // This reply has function 0x10 without the high bit and passes. The exception that follows is
    // judged against the same request, and its message names the command, not the code 2.
    Receive({0x01, 0x10, 0x3F, 0xF2, 0x00, 0x00});
    EXPECT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    Receive(Exception(0x10, 2));
    EXPECT_EQ(Analyse(), 0);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_Text, "Отрицательный ответ от прибора на команду 'ПОВЕРКА'!"_w);
    EXPECT_EQ(messages[0].m_Icon, MsgIcon::kError);
    EXPECT_EQ(messages[0].m_Caption, kAppCaption);
}

TEST_F(ProtocolTest, SettingsBlockAnswerIsAcceptedAsItComes) {
    m_Hm21.BuildSettingsBlock(3);
    // Even an exception reply passes here, without a message.
    Receive(Exception(0x10, 6));
    EXPECT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProtocolTest, SettingsBlock6FillsBytes768To895) {
    // The background of 0x11 reveals any write outside the block. Block 6 starts at 6 * 128 = 768
    // and ends before 896, and the reply counts from 1 to 128, so a shifted copy is noticed too.
    std::memset(m_Hm21.m_Settings, 0x11, sizeof m_Hm21.m_Settings);
    Bytes answer = {0x01, 0x03, 0x80};
    for (int i = 0; i < 128; ++i) {
        answer.push_back(static_cast<uint8_t>(i + 1));
    }
    m_Hm21.m_SettingsBlock = 6;
    m_Hm21.BuildReadSettings();
    Receive(answer);
    EXPECT_EQ(Analyse(), 1);
    for (int i = 0; i < 1024; ++i) {
        const uint8_t want = (i >= 768 && i < 896) ? static_cast<uint8_t>(i - 768 + 1) : 0x11;
        ASSERT_EQ(m_Hm21.m_Settings[i], want) << "byte " << i;
    }
}

TEST_F(ProtocolTest, UnknownRequestKindIsAnInternalFault) {
    m_Hm21.m_RequestKind = 3;
    Receive(ModelAnswer(1));
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Ошибка выполнения AnalizeHM21Answer()!"_w});
    EXPECT_EQ(Messages()[0].m_Icon, MsgIcon::kError);
    m_Recorder.Clear();
    // A new object on which no request was built fails in the same way. It is called directly, as
    // Analyse works on the fixture's own object.
    CHM21Protocol portless;
    EXPECT_EQ(portless.AnalizeHM21Answer(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Ошибка выполнения AnalizeHM21Answer()!"_w});
}

TEST_F(ProtocolTest, ExceptionWhileTypeIsPropertiesRefusesEverythingButTheDataRead) {
    const std::string codeText = "Ответ содержит код ошибки! Код 2!  "_w;
    // Data type 6 set here stays in force for the later requests, and the single reply is refused
    // for all four, hence four equal texts. They carry the code alone, without an explanation.
    m_Hm21.BuildSelectType(6);
    Receive(Exception(0x10, 2));
    EXPECT_EQ(Analyse(), 0);
    m_Hm21.BuildPropGroup();
    EXPECT_EQ(Analyse(), 0);
    m_Hm21.BuildReadGroup();  // m_DataType is still 6
    EXPECT_EQ(Analyse(), 0);
    m_Hm21.BuildWriteDate(m_Hm21.m_ArchDate);
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>(4, codeText));
    for (const Message& m : Messages()) {
        EXPECT_EQ(m.m_Icon, MsgIcon::kError);
    }
}

TEST_F(ProtocolTest, ExceptionWithAValueTypeIsAcceptedForSelectAndGroupWrite) {
    // With data type 0 the same exception that type 6 refuses is accepted for these two requests.
    m_Hm21.BuildSelectType(0);
    Receive(Exception(0x10, 2));
    EXPECT_EQ(Analyse(), 1);
    m_Hm21.BuildWriteActive();
    EXPECT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    // A group read takes the code for the byte count: 2 is no multiple of 6.
    m_Hm21.BuildReadGroup();
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Неожиданная длина секции данных!AnalizeReadGroupActElem()"_w});
}

TEST_F(ProtocolTest, OpcKindOutOfRangeAndOtherDataTypes) {
    m_Hm21.BuildReadData();
    // Types on either side of the known range are accepted without a message. The kind 5 below is
    // refused while the type is still -1, so a type that passes does not excuse a bad kind.
    m_Hm21.m_DataType = 7;
    Receive({0x01, 0x03, 0x00});
    EXPECT_EQ(Analyse(), 1);
    m_Hm21.m_DataType = -1;
    EXPECT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    m_Hm21.m_OpcKind = 5;
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Ошибка выполнения AnalizeOPCAnswer()!"_w});
    EXPECT_EQ(Messages()[0].m_Icon, MsgIcon::kError);
}

// The exception-code table, both columns: the date write explains code 5, a
// value read does not.
TEST_F(ProtocolTest, ExceptionCodeTable) {
    struct Case {
        uint8_t m_Code;
        const char* m_DateWrite;
        const char* m_ValueRead;
    };
    const char* unknown = "Неизвестная ошибка!"_w;
    const Case cases[] = {
        {2, "Неверно задан тип архива!"_w, "Неверно задан тип архива!"_w},
        {3, "Нет данных за указанную дату!"_w, "Нет данных за указанную дату!"_w},
        {5, "5/9/2007:13 изменена схема измерения! Измените группу активных элементов!"_w, ""},
        {6, "Ошибка команды Modbus!"_w, "Ошибка команды Modbus!"_w},
        {4, unknown, unknown},
        {0, unknown, unknown},
        {1, unknown, unknown},
        {7, unknown, unknown},
        {255, unknown, unknown},
    };
    // The date is printed as byte 0, byte 1, 2000 plus byte 2, then byte 3 after the colon: 5, 9,
    // 7, 13 gives "5/9/2007:13", the text expected for code 5.
    const uint8_t date[4] = {5, 9, 7, 13};
    std::memcpy(m_Hm21.m_ArchDate, date, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.m_Code));
        const std::string code =
            std::string("Ответ содержит код ошибки! Код "_w) + std::to_string(c.m_Code) + "!  ";
        // Cleared in every pass, so that message 0 belongs to the date write and message 1 to the
        // value read. With an empty explanation, as for code 5 on a read, the expected text is
        // just the code part and the line end.
        m_Recorder.Clear();
        m_Hm21.m_DataType = 0;
        m_Hm21.BuildWriteDate(m_Hm21.m_ArchDate);
        Receive(Exception(0x10, c.m_Code));
        EXPECT_EQ(Analyse(), 0);
        m_Hm21.BuildReadType(0);
        Receive(Exception(0x03, c.m_Code));
        EXPECT_EQ(Analyse(), 0);
        const auto messages = Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].m_Text, code + c.m_DateWrite + "\r\n");
        EXPECT_EQ(messages[1].m_Text, code + c.m_ValueRead + "\r\n");
        EXPECT_EQ(messages[0].m_Icon, MsgIcon::kError);
        EXPECT_EQ(messages[1].m_Icon, MsgIcon::kError);
    }
}

TEST_F(ProtocolTest, DateWriteCode5ForCurrentValuesNamesNoDate) {
    // With type 4 the explanation of code 5 leaves out the date that the table above expects for
    // type 0.
    m_Hm21.m_DataType = 4;
    m_Hm21.BuildWriteDate(m_Hm21.m_ArchDate);
    Receive(Exception(0x10, 5));
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Ответ содержит код ошибки! Код 5!  Изменена схема измерения! "
                           "Измените группу активных элементов!\r\n"_w});
}

TEST_F(ProtocolTest, DateWriteCode3IsOneBoxWithBothTexts) {
    m_Hm21.m_DataType = 0;
    m_Hm21.BuildWriteDate(m_Hm21.m_ArchDate);
    Receive(Exception(0x10, 3));
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{
                  "Ответ содержит код ошибки! Код 3!  Нет данных за указанную дату!\r\n"_w});
    // A normal answer to the date write is accepted.
    m_Recorder.Clear();
    Receive({0x01, 0x10, 0x3F, 0xFB, 0x00, 0x00});
    EXPECT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
}  // namespace lumbra::test
