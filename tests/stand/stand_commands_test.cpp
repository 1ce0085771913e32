/*
 * Drives CStandCommands through its fields: a test sets the measurement values, calls a Build or
 * Add method, then reads the queued frames back with FramesOf and the error boxes back from a
 * CMessageRecorder. Most combinations sit in one table, run by a single test that starts from a
 * new object for each case. Separate tests cover the Add methods called directly, the
 * constructor's zeros, and the pulse mask table that turns a period and a duration into a 16-bit
 * word.
 */
#include "stand/stand_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "tests/stand/stand_frames.h"

namespace lumbra {
namespace {

using test::Bytes;
using test::FramesOf;
using test::HexFrames;
using test::kPulseSetup;
using test::kStartPulses;
using test::W;

// One row of the table: m_Setup changes fields of a new stand, m_Build makes the call under test,
// and the last three members are what must come out. m_Frames counts on failure as well, since a
// build that fails halfway keeps the frames it had already added.
struct BuildCase {
    const char* m_Name;
    std::function<void(CStandCommands&)> m_Setup;
    std::function<int(CStandCommands&)> m_Build;
    int m_nResult;
    std::vector<Bytes> m_Frames;
    std::vector<std::string> m_Messages;
};

int SetSignals(CStandCommands& s) {
    return s.BuildSetSignals();
}
int SetCurrents(CStandCommands& s) {
    return s.BuildSetCurrents();
}

// The texts name the Add method that refused its values, even when the test called a Build method;
// that tells which step of the build failed.
const char* const kMsgR = "Ошибка выполнения AddCommandWriteMeraR()!"_w;
const char* const kMsgN = "Ошибка выполнения AddCommandWriteMeraN()!"_w;
const char* const kMsgI = "Ошибка выполнения AddCommandWriteMeraI()!"_w;

const std::vector<BuildCase>& BuildCases() {
    static const std::vector<BuildCase> cases = {
        {"defaults: R 0, measure 0, no impulses, pattern 0x8000",
         [](CStandCommands&) {},
         SetSignals,
         1,
         {W('d', 0), kPulseSetup, W('j', 0), W('k', 0), W('e', 0x00), W('f', 0x80)},
         {}},
        {"16 impulses on measure 0, R 4",
         [](CStandCommands& s) {
             s.m_MeraR = 4;
             s.m_MeraNImpulses = 16;
         },
         SetSignals,
         1,
         {W(0x64, 4), kPulseSetup, W(0x6A, 0x10), W(0x6B, 0x00), W(0x65, 0x00), W(0x66, 0x80)},
         {}},
        {"300 impulses, R 7",
         [](CStandCommands& s) {
             // 300 is 0x012C, which spills into the second byte: 'j' (0x6A) gets 0x2C and 'k'
             // (0x6B) gets 0x01.
             s.m_MeraR = 7;
             s.m_MeraNImpulses = 300;
         },
         SetSignals,
         1,
         {W(0x64, 7), kPulseSetup, W(0x6A, 0x2C), W(0x6B, 0x01), W(0x65, 0x00), W(0x66, 0x80)},
         {}},
        {"measure 1 uses l m g h, largest impulse count",
         [](CStandCommands& s) {
             // Measure 1 has its own registers: 'l' and 'm' for the count, 'g' and 'h' for the
             // mask. 32767 is 0x7FFF, sent as FF then 7F. Period 3 with duration 7 picks the mask
             // 0x1F00, sent as 00 then 1F.
             s.m_MeraNNumber = 1;
             s.m_MeraNImpulses = 32767;
             s.m_MeraNPeriod = 3;
             s.m_MeraNDuration = 7;
         },
         SetSignals,
         1,
         {W('d', 0), kPulseSetup, W('l', 0xFF), W('m', 0x7F), W('g', 0x00), W('h', 0x1F)},
         {}},
        {"duration below period sends the filler",
         [](CStandCommands& s) {
             // Column 3 of row 7 lies left of the diagonal, where the mask table holds
             // kStandPulseFiller. The build still returns 1 and shows no box: a duration below the
             // period is sent as CC CC, not refused.
             s.m_MeraNPeriod = 7;
             s.m_MeraNDuration = 3;
         },
         SetSignals,
         1,
         {W('d', 0), kPulseSetup, W('j', 0), W('k', 0), W('e', 0xCC), W('f', 0xCC)},
         {}},
        {"row 15 column 15",
         [](CStandCommands& s) {
             // The last cell of the table, 0x0001, has its one bit in the low byte, so 'e' gets 01
             // and 'f' gets 00, the reverse of the default 0x8000.
             s.m_MeraNPeriod = 15;
             s.m_MeraNDuration = 15;
         },
         SetSignals,
         1,
         {W('d', 0), kPulseSetup, W('j', 0), W('k', 0), W('e', 0x01), W('f', 0x00)},
         {}},
        {"R 8", [](CStandCommands& s) { s.m_MeraR = 8; }, SetSignals, 0, {}, {kMsgR}},
        {"R -1", [](CStandCommands& s) { s.m_MeraR = -1; }, SetSignals, 0, {}, {kMsgR}},
        // A failed pulse check leaves the resistance frame; nothing of the pulses.
        {"measure number 2",
         [](CStandCommands& s) { s.m_MeraNNumber = 2; },
         SetSignals,
         0,
         {W('d', 0)},
         {kMsgN}},
        {"measure number -1",
         [](CStandCommands& s) { s.m_MeraNNumber = -1; },
         SetSignals,
         0,
         {W('d', 0)},
         {kMsgN}},
        {"negative impulses",
         [](CStandCommands& s) { s.m_MeraNImpulses = -1; },
         SetSignals,
         0,
         {W('d', 0)},
         {kMsgN}},
        {"period 16",
         [](CStandCommands& s) { s.m_MeraNPeriod = 16; },
         SetSignals,
         0,
         {W('d', 0)},
         {kMsgN}},
        {"duration -1",
         [](CStandCommands& s) { s.m_MeraNDuration = -1; },
         SetSignals,
         0,
         {W('d', 0)},
         {kMsgN}},
        {"currents 4",
         [](CStandCommands& s) { s.m_MeraI = 4; },
         SetCurrents,
         1,
         {W(0x60, 4), W(0x61, 4), W(0x62, 4), W(0x63, 4)},
         {}},
        {"currents 7",
         [](CStandCommands& s) { s.m_MeraI = 7; },
         SetCurrents,
         1,
         {W('`', 7), W('a', 7), W('b', 7), W('c', 7)},
         {}},
        {"currents 8", [](CStandCommands& s) { s.m_MeraI = 8; }, SetCurrents, 0, {}, {kMsgI}},
        {"currents -1", [](CStandCommands& s) { s.m_MeraI = -1; }, SetCurrents, 0, {}, {kMsgI}},
        {"start pulses",
         [](CStandCommands&) {},
         [](CStandCommands& s) { return s.BuildStartPulses(); },
         1,
         {kStartPulses},
         {}},
    };
    return cases;
}

TEST(StandCommands, BuildsFramesByteForByte) {
    for (const BuildCase& c : BuildCases()) {
        SCOPED_TRACE(c.m_Name);
        CMessageRecorder recorder;
        CScopedMessageSink scoped(recorder);
        CStandCommands stand;
        // Leftovers of an earlier exchange never survive a build.
        stand.m_Commands.Add(CommandFrame{});
        c.m_Setup(stand);

        EXPECT_EQ(c.m_Build(stand), c.m_nResult);
        // The frame added before the build must be gone on failure too: "R 8" expects an empty
        // list, not one with the leftover in it.
        auto frames = FramesOf(stand.m_Commands);
        EXPECT_EQ(frames, c.m_Frames)
            << "got " << HexFrames(frames) << "\nwant " << HexFrames(c.m_Frames);
        // FramesOf copies m_Length bytes of a frame, so stray bytes after them would pass the
        // comparison above; this check looks at the rest of the buffer.
        EXPECT_TRUE(test::TailsAreZero(stand.m_Commands));
        EXPECT_EQ(recorder.Texts(), c.m_Messages);
        for (const Message& m : recorder.Messages()) {
            EXPECT_EQ(m.m_Icon, MsgIcon::kError);
            EXPECT_EQ(m.m_Caption, kAppCaption);
        }
    }
}

// Unlike the Build methods, the Add methods append to what is already queued. A refused Add must
// leave that queue alone, so the frame for R 2 has to be the one frame left after three failures.
TEST(StandCommands, FailedAddAppendsNothing) {
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    CStandCommands stand;
    stand.m_MeraR = 2;
    ASSERT_EQ(stand.AddCommandWriteMeraR(), 1);

    // The mask table has rows 0 to 15, so 16 is the first period outside it.
    stand.m_MeraNPeriod = 16;
    EXPECT_EQ(stand.AddCommandWriteMeraN(), 0);
    // Channels run from 0 to 3, one for each of the registers 0x60 to 0x63; 4 and -1 are the
    // nearest values outside.
    stand.m_MeraIChannel = 4;
    EXPECT_EQ(stand.AddCommandWriteMeraI(), 0);
    stand.m_MeraIChannel = -1;
    EXPECT_EQ(stand.AddCommandWriteMeraI(), 0);

    EXPECT_EQ(FramesOf(stand.m_Commands), std::vector<Bytes>{W('d', 2)});
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{kMsgN, kMsgI, kMsgI}));
}

// The channel is added to the first current register: 0x60 + 2 is 0x62, the letter 'b'.
// BuildSetCurrents writes the same value to all four channels, while this call writes one.
TEST(StandCommands, SingleCurrentGoesToItsChannel) {
    CStandCommands stand;
    stand.m_MeraI = 3;
    stand.m_MeraIChannel = 2;
    ASSERT_EQ(stand.AddCommandWriteMeraI(), 1);
    EXPECT_EQ(FramesOf(stand.m_Commands), std::vector<Bytes>{W('b', 3)});
}

// The table's cases set just the fields they are about and count on zero in the others; the 'd' 0
// frame in many of them comes from here.
TEST(StandCommands, ConstructorZeroesFields) {
    CStandCommands stand;
    EXPECT_EQ(stand.m_Commands.GetSize(), 0);
    EXPECT_EQ(stand.m_MeraR, 0);
    EXPECT_EQ(stand.m_MeraNNumber, 0);
    EXPECT_EQ(stand.m_MeraNImpulses, 0);
    EXPECT_EQ(stand.m_MeraNPeriod, 0);
    EXPECT_EQ(stand.m_MeraNDuration, 0);
    EXPECT_EQ(stand.m_MeraI, 0);
    EXPECT_EQ(stand.m_MeraIChannel, 0);
}

// Rows as the stand's documentation lists them, written out by hand.
TEST(StandCommands, PulseMaskRows) {
    // Row r, column c holds the filler while c is below r; from there on bits 15 - r down to 15 -
    // c are set. Row 3, column 5 has bits 12, 11 and 10, which is 0x1C00. The rows written out
    // include the first and the last, where an error of one in either index would show.
    constexpr uint16_t F = kStandPulseFiller;
    const std::vector<std::pair<int, std::array<uint16_t, 16>>> rows = {
        {0,
         {0x8000, 0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0,
          0xFFF0, 0xFFF8, 0xFFFC, 0xFFFE, 0xFFFF}},
        {1,
         {F, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7FC0, 0x7FE0, 0x7FF0,
          0x7FF8, 0x7FFC, 0x7FFE, 0x7FFF}},
        {3,
         {F, F, F, 0x1000, 0x1800, 0x1C00, 0x1E00, 0x1F00, 0x1F80, 0x1FC0, 0x1FE0, 0x1FF0, 0x1FF8,
          0x1FFC, 0x1FFE, 0x1FFF}},
        {5,
         {F, F, F, F, F, 0x0400, 0x0600, 0x0700, 0x0780, 0x07C0, 0x07E0, 0x07F0, 0x07F8, 0x07FC,
          0x07FE, 0x07FF}},
        {7,
         {F, F, F, F, F, F, F, 0x0100, 0x0180, 0x01C0, 0x01E0, 0x01F0, 0x01F8, 0x01FC, 0x01FE,
          0x01FF}},
        {14, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, 0x0002, 0x0003}},
        {15, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, 0x0001}},
    };
    CStandCommands stand;
    for (const auto& [r, words] : rows) {
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(stand.m_PulseMask[r][c], words[static_cast<std::size_t>(c)])
                << std::hex << "row " << r << " column " << c;
        }
    }
}

}  // namespace
}  // namespace lumbra
