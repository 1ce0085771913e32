/*
 * Feeds hand-written frames straight into CRg40Device, with no process or serial line between, and
 * checks both the answer bytes and the state that accepted frames leave behind. Register writes
 * have the form 57, register, value, 0D 0A and are answered with Y or N. A test keeps one stand
 * throughout, so later checks build on earlier frames.
 */
#include "sim/rg40_device.h"

#include <gtest/gtest.h>

#include "tests/sim/sim_process.h"

namespace lumbra::test {
namespace {

// Keeps only the answer events, so that notes and other kinds cannot blur a comparison; an empty
// result means the stand gave no answer.
std::string Answers(CRg40Device& stand, const Bytes& in) {
    std::string out;
    for (const SimEvent& e : stand.Feed(in.data(), in.size())) {
        if (e.m_Kind == SimEvent::Kind::kAnswer) {
            out += std::string(e.m_Bytes.begin(), e.m_Bytes.end());
        }
    }
    return out;
}

TEST(Rg40DeviceTest, TakesTheSignalFramesOfBothArchiveOperations) {
    CScenario scenario;
    CRg40Device stand(scenario);
    EXPECT_EQ(stand.Resistance(), -1);
    // Resistance, pulse set-up, impulse count 16, pattern word 0x8000, start.
    Bytes build = FromHex(
        "57 64 04 0D 0A 50 01 0D 0A 57 6A 10 0D 0A 57 6B 00 0D 0A 57 65 00 0D 0A 57 66 80 0D 0A");
    EXPECT_EQ(Answers(stand, build), "Y\r\nY\r\nY\r\nY\r\nY\r\nY\r\n");
    EXPECT_EQ(Answers(stand, FromHex("43 01 0D 0A")), "Y\r\n");
    EXPECT_EQ(stand.Resistance(), 4);
    EXPECT_EQ(stand.ArchivePoint(), 0);
    EXPECT_EQ(stand.PulseCount(0), 16);
    // The low byte comes first: register 65 brings 00 and 66 brings 80, which makes 0x8000.
    EXPECT_EQ(stand.PulsePattern(0), 0x8000);
    EXPECT_EQ(stand.PulseStarts(), 1);
    EXPECT_EQ(Answers(stand, FromHex("57 64 05 0D 0A")), "Y\r\n");
    EXPECT_EQ(stand.ArchivePoint(), 1);
    // Pulse measure 1: registers l m g h, 300 impulses.
    Answers(stand, FromHex("57 6C 2C 0D 0A 57 6D 01 0D 0A 57 67 CC 0D 0A 57 68 CC 0D 0A"));
    // 2C in register l and 01 in m make 0x012C, which is 300.
    EXPECT_EQ(stand.PulseCount(1), 300);
    EXPECT_EQ(stand.PulsePattern(1), 0xCCCC);
}

TEST(Rg40DeviceTest, CurrentsPerOutput) {
    CScenario scenario;
    CRg40Device stand(scenario);
    EXPECT_EQ(
        Answers(stand, FromHex("57 60 04 0D 0A 57 61 04 0D 0A 57 62 07 0D 0A 57 63 04 0D 0A")),
        "Y\r\nY\r\nY\r\nY\r\n");
    EXPECT_EQ(stand.Current(0), 4);
    // The value 4 stands for point 0 and 7 for point 1.
    EXPECT_EQ(stand.PressurePoint(0), 0);
    EXPECT_EQ(stand.PressurePoint(2), 1);
}

TEST(Rg40DeviceTest, RefusesWhatItCannotDoAndDropsNoise) {
    CScenario scenario;
    CRg40Device stand(scenario);
    struct Case {
        const char* m_Hex;
        const char* m_Answer;
    } cases[] = {
        {"57 69 00 0D 0A", "N\r\n"},              // register 0x69 does not exist
        {"57 64 08 0D 0A", "N\r\n"},              // no resistance measure 8
        {"43 02 0D 0A", "N\r\n"},                 // start with another argument
        {"00 0D 0A 17 57 64 03 0D 0A", "Y\r\n"},  // noise, then a command
        {"57 64 57 64 02 0D 0A", "Y\r\n"},        // a broken command, then a whole one
        {"57 64 02 0D", ""},                      // not finished yet
    };
    // The rows share one stand and their order matters: the last leaves a frame open, which the
    // lone 0A after the loop completes.
    for (const Case& c : cases) {
        EXPECT_EQ(Answers(stand, FromHex(c.m_Hex)), c.m_Answer) << c.m_Hex;
    }
    EXPECT_EQ(Answers(stand, FromHex("0A")), "Y\r\n");
    EXPECT_EQ(stand.Resistance(), 2);
}

}  // namespace
}  // namespace lumbra::test
