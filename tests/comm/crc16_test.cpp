/*
 * Pins the CRC-16 routines to fixed byte strings and checks that the frame list keeps its order.
 * The checksum is followed from its computation over a buffer, through its low-byte-first place in
 * a frame, to the acceptance or refusal of a block that ends in it.
 */
#include "comm/crc16.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/command_frame.h"

namespace lumbra {
namespace {

struct CrcCase {
    std::vector<uint8_t> bytes;
    uint16_t crc;
};

TEST(Crc16, KnownValues) {
    // An empty input must give 0xFFFF, the value the sum starts from.
    const CrcCase cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
        {{0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00}, 0xEF99},  // model request, address 1
        {{0x01, 0x03, 0x3F, 0xFE, 0x00, 0x00}, 0x2E28},  // data read, address 1
        {{}, 0xFFFF},
    };
    for (const CrcCase& c : cases) {
        EXPECT_EQ(Crc16(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes.size() << " bytes";
    }
}

TEST(Crc16, GoesIntoTheFrameLowByteFirst) {
    uint8_t frame[10] = {0xFF, 0xFF, 0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00};
    // The sum covers bytes 2 to 7 and skips the two leading 0xFF, so it equals the 0xEF99 of
    // KnownValues.
    PutCrc16(frame, 2, 8);
    EXPECT_EQ(frame[8], 0x99);
    EXPECT_EQ(frame[9], 0xEF);
}

TEST(Crc16, BlockAcceptance) {
    struct Case {
        std::vector<uint8_t> block;
        bool good;
    };
    // The temporary vector lives until the call returns, so its data pointer stays valid.
    uint16_t one = Crc16(std::vector<uint8_t>{0x01}.data(), 1);
    uint8_t lo = static_cast<uint8_t>(one & 0xFF);
    uint8_t hi = static_cast<uint8_t>(one >> 8);
    const Case cases[] = {
        {{0x01}, false},
        {{0x01, 0x02}, false},
        {{0x01, lo, hi}, true},                  // three bytes: CRC of the first byte
        {{0x01, hi, lo}, false},                 // the same two bytes swapped
        {{0x01, 0x83, 0x02, 0xC0, 0xF1}, true},  // an exception answer, code 2
        {{0x01, 0x83, 0x02, 0xF1, 0xC0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasGoodCrc16(c.block.data(), c.block.size()), c.good) << c.block.size();
    }
}

TEST(CommandArray, KeepsOrderAndEmpties) {
    CommandArray list;
    for (uint8_t i = 0; i < 3; ++i) {
        CommandFrame frame;
        // Length is one more than the data byte, so mixed-up entries or fields would show.
        frame.m_Data[0] = i;
        frame.m_Length = i + 1u;
        list.Add(frame);
    }
    ASSERT_EQ(list.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].m_Data[0], i);
        EXPECT_EQ(list[i].m_Length, static_cast<uint32_t>(i + 1));
    }
    list.RemoveAll();
    EXPECT_EQ(list.GetSize(), 0);
}

}  // namespace
}  // namespace lumbra
