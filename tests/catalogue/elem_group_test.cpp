/*
 * Checks that a new CElemGroup carries the names, units and ranges of the catalogue, and that
 * FillLimits brings a used group back to that state. The expected ranges stand in kBounds as text,
 * and both the text and the number held by an element are compared with them. Elements are looked
 * up by name through FindElementName, so the table does not depend on slot numbers. BoundVariant
 * tells which of an element's two ranges belongs to an operation.
 */
#include "catalogue/elem_group.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/message_sink.h"
#include "tests/support/pty_peer.h"

namespace lumbra {
namespace {

// The digit at the end of a limit's name is its bound variant. Limits are kept as text because
// trailing zeros count: an element must show 30.60, not 30.6.
struct BoundCase {
    const char* m_Name;
    const char* m_Unit;
    const char* m_Min0;
    const char* m_Max0;
    const char* m_Min1;
    const char* m_Max1;
};

const BoundCase kBounds[] = {
    {"t1.1", "°C"_w, "66.55", "66.75", "106.36", "106.56"},
    {"t1.2", "°C"_w, "66.55", "66.75", "106.36", "106.56"},
    {"t2.1", "°C"_w, "64.55", "64.75", "104.36", "104.56"},
    {"t2.2", "°C"_w, "64.55", "64.75", "104.36", "104.56"},
    {"dt.1", "°C"_w, "1.97", "2.03", "1.97", "2.03"},
    {"dt.2", "°C"_w, "1.97", "2.03", "1.97", "2.03"},
    {"ta", "°C"_w, "65.55", "65.75", "105.36", "105.56"},
    {"V1.1", "м3"_w, "63.99", "64.01", "63.99", "64.01"},
    {"V1.2", "м3"_w, "63.99", "64.01", "63.99", "64.01"},
    {"V2.1", "м3"_w, "31.99", "32.01", "31.99", "32.01"},
    {"V3.1", "м3"_w, "31.99", "32.01", "31.99", "32.01"},
    {"V2.2", "м3"_w, "31.99", "32.01", "31.99", "32.01"},
    {"V3.2", "м3"_w, "31.99", "32.01", "31.99", "32.01"},
    {"M1.1", "т"_w, "62.66", "62.78", "60.99", "61.11"},
    {"M1.2", "т"_w, "62.66", "62.78", "60.99", "61.11"},
    {"M2.1", "т"_w, "31.36", "31.42", "30.54", "30.60"},
    {"M2.2", "т"_w, "31.36", "31.42", "30.54", "30.60"},
    {"M3.1", "т"_w, "31.17", "31.23", "31.17", "31.23"},
    {"Mг.1"_w, "т"_w, "31.17", "31.23", "31.17", "31.23"},
    {"M3.2", "т"_w, "31.17", "31.23", "31.17", "31.23"},
    {"Mг.2"_w, "т"_w, "31.17", "31.23", "31.17", "31.23"},
    {"Qо.1"_w, "Гкал"_w, "1.802", "1.858", "3.031", "3.125"},
    {"Qо.2"_w, "Гкал"_w, "1.802", "1.858", "3.031", "3.125"},
    {"Qг.1"_w, "Гкал"_w, "2.027", "2.031", "2.027", "2.031"},
    {"Qг.2"_w, "Гкал"_w, "2.027", "2.031", "2.027", "2.031"},
    {"P1.1", "кг/см2"_w, "0.96", "1.04", "15.96", "16.04"},
    {"P2.1", "кг/см2"_w, "0.96", "1.04", "15.96", "16.04"},
    {"P1.2", "кг/см2"_w, "0.96", "1.04", "15.96", "16.04"},
    {"P2.2", "кг/см2"_w, "0.96", "1.04", "15.96", "16.04"},
    {"P3", "кг/см2"_w, "0.96", "1.04", "15.96", "16.04"},
    {"DI", "м3"_w, "31.99", "32.01", "31.99", "32.01"},
};

const CElement& ByName(const CElemGroup& group, std::string_view name) {
    int i = FindElementName(name, StrActElements, kActElementCount);
    EXPECT_GE(i, 0) << name;
    // The check above records a failure but does not stop the test, and an ASSERT cannot be used
    // in a function that returns a value. Falling back to slot 0 keeps -1 from being used as an
    // index.
    return group.m_Element[i < 0 ? 0 : i];
}

TEST(ElemGroup, EveryRangedElementGetsItsUnitAndBothVariants) {
    CMessageRecorder recorder;
    // Must be in place before the group is built, so that a message raised while the limits are
    // filled in would be recorded.
    CScopedMessageSink scoped(recorder);
    CElemGroup group;
    // Ties the table to the catalogue: a limit element added there without a row here stops the
    // test.
    ASSERT_EQ(std::size(kBounds), static_cast<std::size_t>(kLimitElementCount));
    for (const BoundCase& c : kBounds) {
        const CElement& e = ByName(group, c.m_Name);
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(e.m_Unit, c.m_Unit);
        EXPECT_EQ(e.m_StrMin[0], c.m_Min0);
        EXPECT_EQ(e.m_StrMax[0], c.m_Max0);
        EXPECT_EQ(e.m_StrMin[1], c.m_Min1);
        EXPECT_EQ(e.m_StrMax[1], c.m_Max1);
        // The number is the nearest double to its text.
        EXPECT_EQ(e.m_Min[0], std::stod(c.m_Min0));
        EXPECT_EQ(e.m_Max[0], std::stod(c.m_Max0));
        EXPECT_EQ(e.m_Min[1], std::stod(c.m_Min1));
        EXPECT_EQ(e.m_Max[1], std::stod(c.m_Max1));
    }
    // These bytes are spelled out, so the check does not rest on the _w conversion used in the
    // table: м3 must be EC 33.
    auto hex = [](const std::string& s) { return test::Hex(test::Bytes(s.begin(), s.end())); };
    EXPECT_EQ(hex(ByName(group, "P1.1").m_Unit), "EA E3 2F F1 EC 32");
    EXPECT_EQ(hex(ByName(group, "t1.1").m_Unit), "B0 43");
    EXPECT_EQ(hex(ByName(group, "V1.1").m_Unit), "EC 33");
    EXPECT_EQ(ByName(group, "M2.2").m_Max[1], 30.6);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(ElemGroup, FreshGroupHasNamesInSlotOrderAndUnrangedElementsStayBare) {
    CElemGroup group;
    EXPECT_EQ(group.GetSize(), 50);
    EXPECT_EQ(group.m_LimitCount, 31);
    // Of the 50 slots 31 have a range, and the other 19 must be bare. A limit name that matched no
    // slot would bring this count below 31.
    int ranged = 0;
    for (int i = 0; i < group.GetSize(); ++i) {
        const CElement& e = group.m_Element[i];
        EXPECT_EQ(e.m_Name, StrActElements[i]);
        EXPECT_EQ(e.m_Value, 0.0);
        EXPECT_EQ(e.m_StrValue, "");
        EXPECT_EQ(e.m_Status, "");
        EXPECT_EQ(e.m_Check, 0);
        EXPECT_EQ(e.m_InTolerance, 0);
        if (IsElementInList(e.m_Name, StrLimitElements, kLimitElementCount)) {
            ++ranged;
            continue;
        }
        SCOPED_TRACE(i);
        EXPECT_EQ(e.m_Unit, "");
        for (int v = 0; v < kBoundVariants; ++v) {
            EXPECT_EQ(e.m_Min[v], 0.0);
            EXPECT_EQ(e.m_Max[v], 0.0);
            EXPECT_EQ(e.m_StrMin[v], "");
            EXPECT_EQ(e.m_StrMax[v], "");
        }
    }
    EXPECT_EQ(ranged, 31);
    EXPECT_EQ(ByName(group, "t3.1").m_Unit, "");
    EXPECT_EQ(ByName(group, "tх"_w).m_Unit, "");
    EXPECT_EQ(ByName(group, "G1.1").m_Unit, "");
}

TEST(ElemGroup, BoundVariantFollowsTheOperation) {
    EXPECT_EQ(BoundVariant(0), 0);
    EXPECT_EQ(BoundVariant(1), 1);
    EXPECT_EQ(BoundVariant(2), 0);
    EXPECT_EQ(BoundVariant(3), 1);
    CElemGroup group;
    const CElement& p = ByName(group, "P1.1");
    EXPECT_EQ(p.m_StrMin[BoundVariant(3)], "15.96");
    EXPECT_EQ(p.m_StrMax[BoundVariant(3)], "16.04");
    // Both ends belong to the range.
    const CElement& t = ByName(group, "t1.1");
    // The comparison holds exactly at the ends because the limits are the nearest doubles to the
    // same decimals as these literals.
    EXPECT_TRUE(t.m_Min[0] <= 66.75 && 66.75 <= t.m_Max[0]);
    EXPECT_TRUE(t.m_Min[0] <= 66.55 && 66.55 <= t.m_Max[0]);
}

// Slot 3 has a range and slot 19 has none, so FillLimits treats their units differently: the first
// gets its catalogue unit back, the second becomes empty.
TEST(ElemGroup, FillLimitsStartsACleanReadingAndCopiesAreSnapshots) {
    CElemGroup group;
    CElement& v = group.m_Element[3];
    v.m_Value = 64.0;
    v.m_StrValue = "64.000";
    v.m_Unit = "m3";
    v.m_Status = "Ok!";
    v.m_Check = 1;
    v.m_InTolerance = 1;
    group.m_Element[19].m_Unit = "t/h";

    // Copy construction and assignment both happen before the reset. If either copy shared its
    // elements with the group, FillLimits would clear the copy too.
    CElemGroup copy(group);
    CElemGroup assigned;
    assigned = group;
    group.FillLimits();

    EXPECT_EQ(group.m_Element[3].m_Value, 0.0);
    EXPECT_EQ(group.m_Element[3].m_StrValue, "");
    EXPECT_EQ(group.m_Element[3].m_Unit, "м3"_w);
    EXPECT_EQ(group.m_Element[3].m_Status, "");
    EXPECT_EQ(group.m_Element[3].m_Check, 0);
    EXPECT_EQ(group.m_Element[3].m_InTolerance, 0);
    EXPECT_EQ(group.m_Element[19].m_Unit, "");
    for (const CElemGroup* pSnap : {&copy, &assigned}) {
        const CElement& s = pSnap->m_Element[3];
        EXPECT_EQ(s.m_Value, 64.0);
        EXPECT_EQ(s.m_StrValue, "64.000");
        EXPECT_EQ(s.m_Unit, "m3");
        EXPECT_EQ(s.m_Status, "Ok!");
        EXPECT_EQ(s.m_Check, 1);
        EXPECT_EQ(s.m_InTolerance, 1);
        EXPECT_EQ(s.m_StrMin[0], "63.99");
        EXPECT_EQ(pSnap->m_Element[19].m_Unit, "t/h");
        EXPECT_EQ(pSnap->m_LimitCount, 31);
    }
}

}  // namespace
}  // namespace lumbra
