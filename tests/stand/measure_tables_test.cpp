/*
 * Copies rows of the archive and current tables into a CStandCommands, builds the signals or
 * currents from the copied fields and compares the resulting frames byte for byte. Rows outside
 * the tables are tried too: there a CMessageRecorder stands in for the message boxes, and the
 * tests look at the texts shown and at fields that must keep their values.
 */
#include "stand/measure_tables.h"

#include <gtest/gtest.h>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "tests/stand/stand_frames.h"

namespace lumbra {
namespace {

using test::Bytes;
using test::FramesOf;
using test::HexFrames;
using test::kPulseSetup;
using test::W;

// What a run's signal-setting step sends for archive operations 1 and 2.
TEST(MeasureTables, ArchiveOperationsSendTheirRows) {
    // The two rows differ in the value for 'd', 4 against 5. Both carry 16 impulses (0x0010: 'j'
    // 0x10, 'k' 0x00) and the mask 0x8000, low byte in 'e', high byte in 'f'. With two entries
    // here, kMeraRows may not exceed 2, or the index below runs past the end.
    const std::vector<std::vector<Bytes>> expected = {
        {W('d', 4), kPulseSetup, W('j', 0x10), W('k', 0x00), W('e', 0x00), W('f', 0x80)},
        {W('d', 5), kPulseSetup, W('j', 0x10), W('k', 0x00), W('e', 0x00), W('f', 0x80)},
    };
    for (int row = 0; row < kMeraRows; ++row) {
        CStandCommands stand;
        ASSERT_EQ(CopyMeraRow(row, stand), 1);
        ASSERT_EQ(stand.BuildSetSignals(), 1);
        auto frames = FramesOf(stand.m_Commands);
        EXPECT_EQ(frames, expected[static_cast<std::size_t>(row)])
            << "row " << row << ": " << HexFrames(frames);
    }
}

TEST(MeasureTables, CurrentOperationsSendTheirRows) {
    const uint8_t values[] = {4, 7};
    for (int row = 0; row < kMeraRows; ++row) {
        CStandCommands stand;
        ASSERT_EQ(CopyMeraIRow(row, stand), 1);
        ASSERT_EQ(stand.BuildSetCurrents(), 1);
        const uint8_t v = values[row];
        auto frames = FramesOf(stand.m_Commands);
        EXPECT_EQ(frames, (std::vector<Bytes>{W(0x60, v), W(0x61, v), W(0x62, v), W(0x63, v)}))
            << HexFrames(frames);
    }
}

TEST(MeasureTables, BadArchiveRowShowsFiveBoxesAndCopiesNothing) {
    const std::vector<std::string> expected = {
        "Ошибка выполнения. Недопустимый индекс массива (MeraRIndex)!"_w,
        "Ошибка выполнения. Недопустимый индекс массива (MeraNMeraNumber)!"_w,
        "Ошибка выполнения. Недопустимый индекс массива (MeraNImpulsNumber)!"_w,
        "Ошибка выполнения. Недопустимый индекс массива (MeraNPeriod)!"_w,
        "Ошибка выполнения. Недопустимый индекс массива (MeraNDuration)!"_w,
    };
    for (int row : {2, 3, -1}) {
        SCOPED_TRACE(row);
        CMessageRecorder recorder;
        CScopedMessageSink scoped(recorder);
        CStandCommands stand;
        // 6 is the value of neither good row (4 and 5), so a copy made before the check would
        // show.
        stand.m_MeraR = 6;
        EXPECT_EQ(CopyMeraRow(row, stand), 0);
        EXPECT_EQ(stand.m_MeraR, 6);
        // The whole list is compared: one bad row must give the five texts in this order, not stop
        // at the first.
        EXPECT_EQ(recorder.Texts(), expected);
        for (const Message& m : recorder.Messages()) {
            EXPECT_EQ(m.m_Caption, std::string("Ошибка"_w));
            EXPECT_EQ(m.m_Icon, MsgIcon::kError);
        }
    }
}

TEST(MeasureTables, BadCurrentRowNamesItsTable) {
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    CStandCommands stand;
    EXPECT_EQ(CopyMeraIRow(2, stand), 0);
    EXPECT_EQ(stand.m_MeraI, 0);
    EXPECT_EQ(
        recorder.Texts(),
        std::vector<std::string>{"Ошибка выполнения. Недопустимый индекс массива (MeraIIndex)!"_w});
}

TEST(MeasureTables, GoodRowsShowNothing) {
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    EXPECT_EQ(CheckMeraRow(0), 1);
    EXPECT_EQ(CheckMeraRow(1), 1);
    EXPECT_EQ(CheckMeraIRow(1), 1);
    EXPECT_TRUE(recorder.Texts().empty());
}

}  // namespace
}  // namespace lumbra
