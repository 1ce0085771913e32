/*
 * Checks how scenario JSON turns into a CScenario, and how a matched fault decides whether a
 * request stays unanswered. Parse either fills the object or returns false with a message that
 * names the offending key or value, and Load adds the file's path to that message. The fault test
 * needs no scenario: it hands a SimFault straight to LeavesUnanswered and looks at the events it
 * appends.
 */
#include "sim/sim_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/text.h"
#include "sim/fault_plan.h"

namespace lumbra {
namespace {

TEST(ScenarioTest, ReadsEveryKey) {
    CScenario s;
    std::string error;
    ASSERT_TRUE(s.Parse(R"({"model": 2, "address": 17, "additionalInput": 1, "propFormat": 1,
        "active": ["Qо.1", "t1.1", "t1.1"], "unhandledType": 83,
        "elements": {"Mг.1": {"value": [1, 2], "status": "fault", "code": 9}},
        "faults": [{"device": "RG40", "request": "W", "nth": 2, "count": "all",
                    "action": "negative"},
                   {"request": "readData", "action": "split", "splitAt": 5, "pauseMs": 300}]})",
                        error))
        << error;
    EXPECT_EQ(s.m_nModel, 2);
    EXPECT_EQ(s.m_nAddress, 17);
    EXPECT_EQ(s.AdditionalInput(), 1);
    EXPECT_EQ(s.m_nPropFormat, 1);
    // Names become slot numbers and the doubled t1.1 counts once: Qо.1 is slot 0 and t1.1 is slot
    // 12.
    EXPECT_EQ(s.ActiveSlots(), (std::vector<int>{0, 12}));
    EXPECT_EQ(s.m_nUnhandledType, 83);
    // Overrides are indexed by slot, and Mг.1 is slot 11.
    const SimOverride& o = s.m_Overrides[11];
    EXPECT_TRUE(o.m_bValue);
    EXPECT_EQ(o.m_Value[1], 2);
    EXPECT_EQ(o.m_Status, SimStatus::kFault);
    EXPECT_EQ(o.m_nCode, 9);
    ASSERT_EQ(s.m_Faults.size(), 2u);
    // "nth" counts from 1 and is kept as it stands, while a count of "all" is stored as -1.
    EXPECT_EQ(s.m_Faults[0].m_nFirst, 2);
    EXPECT_EQ(s.m_Faults[0].m_nCount, -1);
    // The second fault names no device, which makes it an HM21 fault.
    EXPECT_EQ(s.m_Faults[1].m_Device, "HM21");
    EXPECT_EQ(s.m_Faults[1].m_nSplitAt, 5);
}

// The program's network address is 0 until the operator sets another, so a
// simulator started without one answers it.
TEST(ScenarioTest, TheDefaultAddressIsTheProgramsDefault) {
    CScenario s;
    EXPECT_EQ(s.m_nAddress, 0);
    std::string e;
    ASSERT_TRUE(s.Parse(R"({"model": 4})", e)) << e;
    EXPECT_EQ(s.m_nAddress, 0);
}

// Without an "active" key the set is derived from the model and the additional input setting. The
// test probes single slots only, so a slot that is not named here may change without a failure.
TEST(ScenarioTest, DefaultActiveSetsFollowModelAndSetting) {
    auto has = [](const std::vector<int>& v, int slot) {
        return std::find(v.begin(), v.end(), slot) != v.end();
    };
    CScenario s;
    std::string e;
    ASSERT_TRUE(s.Parse("{}", e));
    EXPECT_TRUE(has(s.ActiveSlots(), 48));  // DI with setting 2
    EXPECT_FALSE(has(s.ActiveSlots(), 49));
    EXPECT_TRUE(has(s.ActiveSlots(), 47));  // fault flag НСв2.2
    EXPECT_FALSE(has(s.ActiveSlots(), 9));  // no pressures on model 3
    ASSERT_TRUE(s.Parse(R"({"model": 4})", e));
    // The JSON gives no additional input, so the value follows the model: 1 for model 4, where the
    // default model above had 2. That is what brings slot 49 in.
    EXPECT_EQ(s.AdditionalInput(), 1);
    EXPECT_TRUE(has(s.ActiveSlots(), 49));
    EXPECT_TRUE(has(s.ActiveSlots(), 32));
    ASSERT_TRUE(s.Parse(R"({"model": 1})", e));
    EXPECT_FALSE(has(s.ActiveSlots(), 22));
    EXPECT_TRUE(has(s.ActiveSlots(), 25));
}

// The rows run from broken syntax through unknown keys, wrong types and ranges to faults. Actions
// depend on the device: "negative" is refused for HM21 and "badCrc" for RG40. A message is matched
// as a substring, so its wording around the quoted part is free to change.
TEST(ScenarioTest, ErrorsNameTheProblem) {
    struct Case {
        const char* m_Json;
        const char* m_Message;
    } cases[] = {
        {"{\"model\": 3,", "parse error"},
        {"[]", "must be an object"},
        {R"({"modle": 3})", "unknown key \"modle\""},
        {R"({"model": "3"})", "\"model\" must be an integer"},
        {R"({"address": 256})", "\"address\" must lie in 0..255"},
        {R"({"active": ["t9.1"]})", "unknown element \"t9.1\""},
        {R"({"active": "t1.1"})", "\"active\" must be an array"},
        {R"({"elements": {"t1.1": {"value": "x"}}})", "\"value\" must be a number"},
        {R"({"elements": {"t1.1": {"status": "broken"}}})", "status must be"},
        {R"({"elements": {"t1.1": {"colour": 1}}})", "unknown key \"colour\""},
        {R"({"faults": {}})", "\"faults\" must be an array"},
        {R"({"faults": [{"request": "model"}]})", "\"action\" is required"},
        {R"({"faults": [{"action": "negative"}]})", "HM21 action must be"},
        {R"({"faults": [{"device": "RG40", "action": "badCrc"}]})", "RG40 action must be"},
        {R"({"faults": [{"request": "read", "action": "noAnswer"}]})",
         "\"request\" must be one of"},
        {R"({"faults": [{"device": "XY", "action": "noAnswer"}]})", "\"device\" must be"},
        {R"({"faults": [{"action": "noAnswer", "count": "some"}]})", "\"count\" must be"},
        {R"({"faults": [{"action": "noAnswer", "nth": 0}]})", "\"nth\" must lie in"},
    };
    for (const Case& c : cases) {
        CScenario s;
        // No row sets model 9, so a parse that reset or half filled the object before failing
        // would show up here.
        s.m_nModel = 9;
        std::string error;
        EXPECT_FALSE(s.Parse(c.m_Json, error)) << c.m_Json;
        EXPECT_NE(error.find(c.m_Message), std::string::npos) << c.m_Json << " -> " << error;
        EXPECT_EQ(s.m_nModel, 9) << "a failed parse leaves the scenario as it was";
    }
}

// Covers both ways to fail: a file that cannot be opened, and one that opens but holds malformed
// JSON because of its trailing comma.
TEST(ScenarioTest, LoadNamesTheFile) {
    CScenario s;
    std::string error;
    EXPECT_FALSE(s.Load("/nonexistent/x.json", error));
    EXPECT_NE(error.find("/nonexistent/x.json"), std::string::npos) << error;
    std::string path = ::testing::TempDir() + "scenario_test.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load reads it.
    std::ofstream(path) << "{\"model\": 1, }";
    EXPECT_FALSE(s.Load(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::remove(path.c_str());
}

// Both devices leave a request unanswered for the same two faults, and take
// every other fault (or none) on to their own answer.
TEST(FaultPlanTest, OnlyNoAnswerAndVanishLeaveARequestUnanswered) {
    struct Case {
        std::optional<SimAction> m_Action;
        bool m_bUnanswered;
        SimEvent::Kind m_Event;
    };
    // An empty action stands for no matching fault and is passed as a null pointer. The event kind
    // matters only in the rows marked true.
    const Case cases[] = {
        {std::nullopt, false, {}},
        {SimAction::kNoAnswer, true, SimEvent::Kind::kNote},
        {SimAction::kVanish, true, SimEvent::Kind::kVanish},
        {SimAction::kBadCrc, false, {}},
        {SimAction::kException, false, {}},
        {SimAction::kSplit, false, {}},
        {SimAction::kDelay, false, {}},
        {SimAction::kNegative, false, {}},
    };
    for (const Case& c : cases) {
        SimFault fault;
        if (c.m_Action) {
            fault.m_Action = *c.m_Action;
        }
        SimEvents events;
        EXPECT_EQ(LeavesUnanswered(c.m_Action ? &fault : nullptr, events), c.m_bUnanswered);
        // One event goes with a true result and none with a false one, so a device that carries on
        // to its own answer starts from an untouched list.
        ASSERT_EQ(events.size(), c.m_bUnanswered ? 1u : 0u);
        if (c.m_bUnanswered) {
            EXPECT_EQ(events[0].m_Kind, c.m_Event);
            EXPECT_EQ(events[0].m_Text, c.m_Event == SimEvent::Kind::kNote
                                            ? "no answer (scenario fault)"
                                            : "vanishes (scenario fault)");
        }
    }
}

}  // namespace
}  // namespace lumbra
