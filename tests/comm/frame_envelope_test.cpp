/*
 * Feeds IsAnswerTo a table of blocks, each paired with a request that differs only in its address.
 * ReadRequest builds that request, and the case's name goes into the failure text.
 */
#include "comm/frame_envelope.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumbra {
namespace {

CommandFrame ReadRequest(uint8_t address) {
    // FF FF A 03 3F F9 00 00, CRC not needed for the match
    CommandFrame frame;
    const uint8_t bytes[] = {0xFF, 0xFF, address, 0x03, 0x3F, 0xF9, 0x00, 0x00, 0x00, 0x00};
    // Appending through m_Length relies on a new frame starting at length 0; the ten bytes leave
    // it at 10.
    for (uint8_t b : bytes) {
        frame.m_Data[frame.m_Length++] = b;
    }
    return frame;
}

// An exception answer carries the function with its top bit set, so 0x03 comes back as 0x83. In
// the last case the two CRC bytes leave just the address 0x07.
TEST(FrameEnvelope, AnAnswerMatchesItsRequestByAddressAndFunction) {
    struct Case {
        const char* m_Name;
        uint8_t m_RequestAddress;
        std::vector<uint8_t> m_Block;  // CRC bytes are not looked at here
        bool m_bAnswer;
    } cases[] = {
        {"same address and function", 7, {0x07, 0x03, 0x00, 0xAA, 0xBB}, true},
        {"exception to the function", 7, {0x07, 0x83, 0x02, 0xAA, 0xBB}, true},
        {"other address", 7, {0x08, 0x03, 0x00, 0xAA, 0xBB}, false},
        {"other function", 7, {0x07, 0x10, 0x00, 0xAA, 0xBB}, false},
        {"address 0 takes the calculator's own address", 0, {0x05, 0x03, 0x00, 0xAA, 0xBB}, true},
        {"address 0 still wants the function", 0, {0x05, 0x10, 0x00, 0xAA, 0xBB}, false},
        {"too short to carry the function", 7, {0x07, 0xAA, 0xBB}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m_bAnswer,
                  IsAnswerTo(ReadRequest(c.m_RequestAddress), c.m_Block.data(), c.m_Block.size()))
            << c.m_Name;
    }
}

}  // namespace
}  // namespace lumbra
