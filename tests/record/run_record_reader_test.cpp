#include "record/run_record_reader.h"

#include <gtest/gtest.h>

#include "catalogue/element.h"
#include "platform/text.h"
#include "record/run_record.h"

namespace lumbra {
namespace {

using Json = nlohmann::json;

// A record as the writer makes it, read back: what the register and the
// tests take from it is what was written.
TEST(RunRecordReader, ReadsWhatTheWriterWrote) {
    RunRecordData data;
    data.m_StartTime = "2026-03-01T10:00:00+03:00";
    data.m_EndTime = "2026-03-01T10:05:00+03:00";
    data.m_bReported = true;
    data.m_nReportMode = 1;
    data.m_Report.m_PriborNo = "12345";
    data.m_Report.m_Family = Utf8ToCp1251("Петров");
    data.m_bModel = true;
    data.m_nModel = 3;
    data.m_Settings = {0x0A, 0xFF};
    data.m_Result = RunResult::kOutOfTolerance;
    RecordedOperation operation;
    operation.m_nNumber = 2;
    operation.m_bChecked = true;
    CElement& checked = operation.m_Group.m_Element[0];
    checked.m_StrValue = "66.65";
    checked.m_Value = 66.65;
    checked.m_Check = 1;
    checked.m_InTolerance = 0;
    operation.m_Group.m_Element[1].m_Status = kStatusAbsent;
    data.m_Operations.push_back(operation);

    RunRecordFacts facts;
    ASSERT_TRUE(ReadRunRecord(Json::parse(RunRecordJson(data)), facts));
    EXPECT_EQ(facts.m_Start, data.m_StartTime);
    EXPECT_EQ(facts.m_End, data.m_EndTime);
    EXPECT_EQ(facts.m_Result, "outOfTolerance");
    EXPECT_EQ(facts.m_ReportMode, "poverka");
    EXPECT_EQ(facts.m_SerialNumber, "12345");
    EXPECT_EQ(facts.m_Surname, "Петров");
    EXPECT_EQ(facts.m_nModel, 3);
    EXPECT_EQ(facts.m_Settings, "0AFF");
    ASSERT_EQ(facts.m_Operations.size(), 1u);
    const RecordedOperationFacts& read = facts.m_Operations[0];
    EXPECT_EQ(read.m_nNumber, 2);
    ASSERT_EQ(read.m_Elements.size(), size_t(CElemGroup::kSize));
    const RecordedElementFacts& first = read.m_Elements[0];
    EXPECT_EQ(first.m_nSlot, 0);
    EXPECT_EQ(first.m_Name, Cp1251ToUtf8(checked.m_Name));
    EXPECT_EQ(first.m_ValueText, "66.65");
    EXPECT_EQ(first.m_RawValue, 66.65);
    EXPECT_EQ(first.m_Verdict, "outOfRange");
    EXPECT_EQ(read.m_Elements[1].m_Verdict, "absent");
    EXPECT_EQ(read.m_Elements[49].m_nSlot, 49);
}

// A damaged or older record gives what it has: a member of the wrong type
// reads as missing, and an element that is not an object keeps its place.
TEST(RunRecordReader, ReadsWhatADamagedRecordHas) {
    RunRecordFacts facts;
    EXPECT_FALSE(ReadRunRecord(Json::parse("[1, 2]"), facts));
    EXPECT_FALSE(ReadRunRecord(Json::parse("\"record\""), facts));

    ASSERT_TRUE(ReadRunRecord(Json::parse(R"({
        "result": 7, "surname": "Иванов", "calculator": {"model": 2.5, "settings": null},
        "operations": [
            {"number": "1", "elements": []},
            {"number": 3, "elements": {}},
            "operation",
            {"number": 4, "elements": [null, {"name": "t1", "rawValue": "1.5", "lower": 2}]}
        ]})"),
                              facts));
    EXPECT_EQ(facts.m_Result, "");
    EXPECT_EQ(facts.m_Surname, "Иванов");
    EXPECT_EQ(facts.m_nModel, std::nullopt);
    EXPECT_EQ(facts.m_Settings, "");
    ASSERT_EQ(facts.m_Operations.size(), 1u);
    EXPECT_EQ(facts.m_Operations[0].m_nNumber, 4);
    ASSERT_EQ(facts.m_Operations[0].m_Elements.size(), 1u);
    const RecordedElementFacts& element = facts.m_Operations[0].m_Elements[0];
    EXPECT_EQ(element.m_nSlot, 1);
    EXPECT_EQ(element.m_Name, "t1");
    EXPECT_EQ(element.m_RawValue, std::nullopt);
    EXPECT_EQ(element.m_Lower, 2.0);
    EXPECT_EQ(element.m_Verdict, "");

    // Read over the facts of another record: nothing of those is left.
    ASSERT_TRUE(ReadRunRecord(Json::parse(R"({"calculator": "x", "operations": {}})"), facts));
    EXPECT_EQ(facts.m_Surname, "");
    EXPECT_EQ(facts.m_nModel, std::nullopt);
    EXPECT_TRUE(facts.m_Operations.empty());
}

}  // namespace
}  // namespace lumbra
