/*
 * Checks which elements of a reading are tested for a given calculator and operation, how values
 * are held against their limits, and how the failures are listed. CheckTolerance writes its
 * verdict into the group, as m_Check and m_InTolerance on each element, and returns 1 when nothing
 * counts as out of tolerance. BuildOutOfTolList then reads the same group, so it has to come
 * second. Most tests start from a group with values in mid-range and change only what they are
 * about, and the fixture catches the messages shown on the way.
 */
#include "procedure/tolerance_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "catalogue/element_names.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {
namespace {

// Looks elements up by name, so the tests do not depend on their positions in the table. An
// unknown name fails the test but returns 0, which keeps the caller's indexing valid.
int Index(const char* name) {
    for (int i = 0; i < kActElementCount; ++i) {
        if (std::string(StrActElements[i]) == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no element " << name;
    return 0;
}

// A reading in which every element sits in the middle of its range.
CElemGroup MidRangeGroup(int nVariant) {
    // A new group already carries its limits. The values are centred for nVariant only and may be
    // out of range for the other variant.
    CElemGroup group;
    for (CElement& e : group.m_Element) {
        e.m_Value = (e.m_Min[nVariant] + e.m_Max[nVariant]) / 2;
        e.m_StrValue = "mid";
    }
    return group;
}

class Tolerance : public ::testing::Test {
  protected:
    CMessageRecorder recorder;
    // Declared after the recorder it refers to, so it is destroyed first.
    CScopedMessageSink scoped{recorder};
};

TEST_F(Tolerance, TestedNamesFollowModelSlotsAndTheAdditionalInput) {
    struct Case {
        CalculatorTraits calculator;
        int op;
        const char* name;
        int tested;
    } cases[] = {
        {{2, true, false, 2}, 0, "DI", 1},
        {{2, true, false, 1}, 0, "DI", 0},
        {{2, false, false, 2}, 0, "DI", 0},
        {{1, true, false, 2}, 0, "DI", 0},  // never on model 1
        {{1, true, false, 2}, 0, "dt.1", 1},
        {{3, true, false, 2}, 1, "DI", 1},
        {{3, true, false, 1}, 1, "DI", 0},
        {{4, false, true, 1}, 2, "P3", 1},
        {{4, false, true, 1}, 3, "P3", 1},
        {{4, false, true, 2}, 2, "P3", 0},
        {{3, false, true, 1}, 2, "P3", 0},  // only on model 4
        {{4, false, true, 1}, 2, "P1.1", 1},
        {{4, false, true, 1}, 0, "P1.1", 0},  // pressures only at operations 2 and 3
        {{3, false, false, 0}, 0, "t3.1", 0},
        {{3, false, false, 0}, 0, "ta", 1},
    };
    for (const Case& c : cases) {
        // All values are in range for the operation's own variant, so the result is 1 in every
        // case and only m_Check tells the cases apart.
        CElemGroup group = MidRangeGroup(BoundVariant(c.op));
        EXPECT_EQ(CheckTolerance(c.calculator, group, c.op), 1) << c.name;
        EXPECT_EQ(group.m_Element[Index(c.name)].m_Check, c.tested)
            << c.name << " model " << c.calculator.m_nModel << " op " << c.op;
    }
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Tolerance, BoundsAreInclusiveAndTheVariantFollowsTheOperation) {
    const CalculatorTraits model3{3, false, false, 0};
    const int t1 = Index("t1.1");
    for (int op : {0, 1}) {
        CElemGroup fresh;
        const int v = BoundVariant(op);
        ASSERT_LT(fresh.m_Element[t1].m_Min[v], fresh.m_Element[t1].m_Max[v]);
        struct Case {
            double value;
            int in;
        } cases[] = {
            {fresh.m_Element[t1].m_Min[v], 1},
            {fresh.m_Element[t1].m_Max[v], 1},
            {fresh.m_Element[t1].m_Min[v] - 0.001, 0},
            {fresh.m_Element[t1].m_Max[v] + 0.001, 0},
            {std::nan(""), 0},
        };
        // NaN is false in every comparison with a limit, so it counts as inside unless the check
        // asks for value >= min and value <= max.
        for (const Case& c : cases) {
            // Each case gets a new group because CheckTolerance leaves its marks in the one it is
            // given.
            CElemGroup group = MidRangeGroup(v);
            group.m_Element[t1].m_Value = c.value;
            EXPECT_EQ(CheckTolerance(model3, group, op), c.in) << c.value << " op " << op;
            EXPECT_EQ(group.m_Element[t1].m_InTolerance, c.in);
        }
    }
    // Operation 3 uses variant 1, as operation 1 does.
    CElemGroup group = MidRangeGroup(1);
    const int p1 = Index("P1.1");
    // The upper limit of variant 1 itself must pass, since limits are inclusive.
    group.m_Element[p1].m_Value = group.m_Element[p1].m_Max[1];
    EXPECT_EQ(CheckTolerance(CalculatorTraits{4, false, false, 0}, group, 3), 1);
    group.m_Element[p1].m_Value = group.m_Element[p1].m_Max[0] + 100;
    EXPECT_EQ(CheckTolerance(CalculatorTraits{4, false, false, 0}, group, 3), 0);
}

TEST_F(Tolerance, AnAbsentElementCountsForNothing) {
    CElemGroup group = MidRangeGroup(0);
    CElement& v1 = group.m_Element[Index("V1.1")];
    // The value is far out of range, so only the status text can keep it from failing the reading.
    v1.m_Value = 1e9;
    v1.m_Status = "Элемент отсутствует!"_w;
    EXPECT_EQ(CheckTolerance(CalculatorTraits{3, false, false, 0}, group, 0), 1);
    EXPECT_EQ(v1.m_Check, 1);
    // An absent element is tested and not in tolerance, yet is no failure: code that reads these
    // marks must look at m_Status too.
    EXPECT_EQ(v1.m_InTolerance, 0);
    EXPECT_EQ(BuildOutOfTolList(group, 0), "");
}

TEST_F(Tolerance, AnUnusableModelIsRefusedAndLeavesTheGroupAsItWas) {
    // 0 and 5 lie just outside the models 1 to 4. The result 0 is also that of a failed check, so
    // the message and the untouched m_Check are what show a refusal.
    for (int model : {0, 5}) {
        CElemGroup group = MidRangeGroup(0);
        EXPECT_EQ(CheckTolerance(CalculatorTraits{model, false, false, 0}, group, 0), 0);
        EXPECT_EQ(group.m_Element[0].m_Check, 0);
    }
    // One message for each refused call, hence two.
    EXPECT_EQ(recorder.Texts(),
              (std::vector<std::string>(2, "Необрабатываемая модель прибора!"_w)));
}

TEST_F(Tolerance, TheListNamesInputsAndKeepsIndexOrder) {
    CElemGroup group = MidRangeGroup(0);
    CElement& t1 = group.m_Element[Index("t1.1")];
    // Above the upper limit of 66.75 checked at the end. The list prints m_StrValue, not m_Value,
    // so both must be set.
    t1.m_Value = 66.90;
    t1.m_StrValue = "66.90";
    CElement& q = group.m_Element[Index("Qо.2"_w)];
    // The second letter is Cyrillic, so the name needs the _w conversion to match the table.
    q.m_Value = -1;
    q.m_StrValue = "-1.000";
    CElement& ta = group.m_Element[Index("ta")];
    ta.m_Value = 1000;
    ta.m_StrValue = "1000.00";
    CElement& di = group.m_Element[Index("DI")];
    di.m_Value = -5;
    di.m_StrValue = "-5";
    EXPECT_EQ(CheckTolerance(CalculatorTraits{4, true, false, 2}, group, 0), 0);
    // Q is set before ta above but listed after it, as the table has it. The suffixes .1 and .2
    // become Тв1 and Тв2, while names without one stay as they are.
    const std::string expected =
        "t1 Тв1= 66.90 Допуск: "_w + t1.m_StrMin[0] + "-" + t1.m_StrMax[0] + "\r\n" +
        "ta= 1000.00 Допуск: "_w + ta.m_StrMin[0] + "-" + ta.m_StrMax[0] + "\r\n" +
        "Qо Тв2= -1.000 Допуск: "_w + q.m_StrMin[0] + "-" + q.m_StrMax[0] + "\r\n" +
        "DI= -5 Допуск: "_w + di.m_StrMin[0] + "-" + di.m_StrMax[0] + "\r\n";
    EXPECT_EQ(BuildOutOfTolList(group, 0), expected);
    EXPECT_EQ(t1.m_StrMin[0], "66.55");
    EXPECT_EQ(t1.m_StrMax[0], "66.75");
}

}  // namespace
}  // namespace lumbra
