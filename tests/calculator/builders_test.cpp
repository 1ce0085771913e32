/*
 * Pins the request frames that the CHM21Protocol builders put in m_Commands, together with the
 * kind fields they leave behind. A table drives the builders with fixed frames, while separate
 * tests cover the descriptor groups, the archive date, the group size limits, the order of the
 * command list and the state of a new object. Expected frames go through Request, which puts two
 * lead-in bytes in front of the body and a CRC behind it, so body byte n stands at frame index n +
 * 2.
 */
#include <gtest/gtest.h>

#include <functional>

#include "protocol_fixture.h"

namespace lumbra::test {
namespace {

// One row of the builder table: how to call the builder, the frame body it must produce and the
// state it must leave in the protocol object.
struct BuilderCase {
    const char* m_Name;
    uint8_t m_Address;
    std::function<int(CHM21Protocol&)> m_Build;
    int m_RequestKind;
    int m_OpcKind;   // -1: left as it was
    int m_DataType;  // -1: left as it was
    Bytes m_Body;    // from the address to the last data byte
    // True where the builder clears m_Commands before adding its frame, false where it appends to
    // what is already there.
    bool m_bEmpties;
};

// Day, month, years since 2000 and hour, in the order they go on the line: 17 March 2025, 14 h,
// which appears in the bodies below as 11 03 19 0E.
const uint8_t kDate[4] = {17, 3, 25, 14};

// Each body starts with the address, 0x03 for a read or 0x10 for a write, and a register number
// with the high byte first. Writes go on with two more bytes, a count of data bytes and the data.
// Two-byte data values go low byte first: settings block 0 is sent as 28 05, which is 0x0528 or
// 1320, and block 7 as 2F 05, which is 1327. ReadData, ReadType and ReadProps share one request
// and differ in what they do to m_DataType, so the kinds matter as much as the bytes.
std::vector<BuilderCase> Cases() {
    return {
        {"ReadModel",
         1,
         [](CHM21Protocol& p) { return p.BuildReadModel(); },
         0,
         -1,
         -1,
         {0x01, 0x03, 0x3F, 0xF9, 0x00, 0x00},
         true},
        {"ReadModelAddr200",
         200,
         [](CHM21Protocol& p) { return p.BuildReadModel(); },
         0,
         -1,
         -1,
         {0xC8, 0x03, 0x3F, 0xF9, 0x00, 0x00},
         true},
        {"Poverka",
         1,
         [](CHM21Protocol& p) { return p.BuildPoverka(2, kDate, 0, 0); },
         1,
         -1,
         -1,
         {0x01, 0x10, 0x3F, 0xF2, 0x00, 0x00, 0x07, 0x02, 0x11, 0x03, 0x19, 0x0E, 0x00, 0x00},
         true},
        {"PoverkaEnd",
         7,
         [](CHM21Protocol& p) { return p.BuildPoverka(3, kDate, 59, 30); },
         1,
         -1,
         -1,
         {0x07, 0x10, 0x3F, 0xF2, 0x00, 0x00, 0x07, 0x03, 0x11, 0x03, 0x19, 0x0E, 0x3B, 0x1E},
         true},
        {"SelectType6",
         1,
         [](CHM21Protocol& p) { return p.BuildSelectType(6); },
         2,
         0,
         6,
         {0x01, 0x10, 0x3F, 0xFD, 0x00, 0x01, 0x02, 0x06, 0x00},
         false},
        {"SelectType4",
         9,
         [](CHM21Protocol& p) { return p.BuildSelectType(4); },
         2,
         0,
         4,
         {0x09, 0x10, 0x3F, 0xFD, 0x00, 0x01, 0x02, 0x04, 0x00},
         false},
        {"FormatProbe",
         1,
         [](CHM21Protocol& p) { return p.BuildFormatProbe(); },
         2,
         1,
         6,
         {0x01, 0x10, 0x3F, 0xFF, 0x00, 0x00, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00},
         false},
        {"ReadData",
         1,
         [](CHM21Protocol& p) { return p.BuildReadData(); },
         2,
         2,
         -1,
         {0x01, 0x03, 0x3F, 0xFE, 0x00, 0x00},
         false},
        {"ReadType0",
         1,
         [](CHM21Protocol& p) { return p.BuildReadType(0); },
         2,
         2,
         0,
         {0x01, 0x03, 0x3F, 0xFE, 0x00, 0x00},
         false},
        {"ReadType4",
         3,
         [](CHM21Protocol& p) { return p.BuildReadType(4); },
         2,
         2,
         4,
         {0x03, 0x03, 0x3F, 0xFE, 0x00, 0x00},
         false},
        {"ReadProps",
         1,
         [](CHM21Protocol& p) { return p.BuildReadProps(); },
         2,
         2,
         6,
         {0x01, 0x03, 0x3F, 0xFE, 0x00, 0x00},
         false},
        {"ReadGroup",
         1,
         [](CHM21Protocol& p) { return p.BuildReadGroup(); },
         2,
         3,
         -1,
         {0x01, 0x03, 0x3F, 0xFC, 0x00, 0x00},
         false},
        {"WriteDate",
         1,
         [](CHM21Protocol& p) { return p.BuildWriteDate(kDate); },
         2,
         4,
         -1,
         {0x01, 0x10, 0x3F, 0xFB, 0x00, 0x00, 0x04, 0x11, 0x03, 0x19, 0x0E},
         false},
        {"SettingsBlock0",
         1,
         [](CHM21Protocol& p) { return p.BuildSettingsBlock(0); },
         4,
         -1,
         -1,
         {0x01, 0x10, 0x3F, 0xF7, 0x00, 0x02, 0x02, 0x28, 0x05},
         true},
        {"SettingsBlock7",
         1,
         [](CHM21Protocol& p) { return p.BuildSettingsBlock(7); },
         4,
         -1,
         -1,
         {0x01, 0x10, 0x3F, 0xF7, 0x00, 0x02, 0x02, 0x2F, 0x05},
         true},
        {"ReadSettings",
         1,
         [](CHM21Protocol& p) { return p.BuildReadSettings(); },
         5,
         -1,
         -1,
         {0x01, 0x03, 0x3F, 0xF8, 0x00, 0x80},
         true},
    };
}

// Every case gets its own protocol object, so neither frames nor kinds leak from one builder to
// the next.
TEST_F(ProtocolTest, EveryBuilderSendsItsExactBytesAndKinds) {
    for (const BuilderCase& c : Cases()) {
        SCOPED_TRACE(c.m_Name);
        CHM21Protocol p;
        p.m_NetAddress = c.m_Address;
        // Kinds that a builder leaves alone keep a value no builder sets.
        p.m_OpcKind = 77;
        p.m_DataType = 77;
        // With a frame already present, an emptying builder ends with one frame and an appending
        // one with two; from an empty list both would end with one.
        p.BuildReadData();  // one frame already in the list
        // BuildReadData has just set m_OpcKind to 2, so the marker must be put back. It leaves
        // m_DataType alone, which is why that one is not repeated.
        p.m_OpcKind = 77;
        ASSERT_EQ(c.m_Build(p), 1);
        const Bytes expected = Request(c.m_Body);
        ASSERT_EQ(p.m_Commands.GetSize(), c.m_bEmpties ? 1 : 2);
        const CommandFrame& frame = p.m_Commands.GetAt(p.m_Commands.GetSize() - 1);
        EXPECT_EQ(Hex(FrameBytes(frame)), Hex(expected));
        EXPECT_EQ(frame.m_Length, expected.size());
        EXPECT_EQ(p.m_RequestKind, c.m_RequestKind);
        // A negative expectation means that the marker 77 must have survived the call.
        EXPECT_EQ(p.m_OpcKind, c.m_OpcKind < 0 ? 77 : c.m_OpcKind);
        EXPECT_EQ(p.m_DataType, c.m_DataType < 0 ? 77 : c.m_DataType);
        EXPECT_TRUE(p.m_Elements.m_Element[0].m_Name == "t1.1");  // untouched
    }
}

// The documented frames, written out with their CRC bytes.
TEST_F(ProtocolTest, KnownFramesCarryTheirKnownCrc) {
    m_Hm21.BuildReadModel();
    EXPECT_EQ(Hex(LastFrame()), "FF FF 01 03 3F F9 00 00 99 EF");
    m_Hm21.m_Commands.RemoveAll();
    m_Hm21.BuildReadData();
    EXPECT_EQ(Hex(LastFrame()), "FF FF 01 03 3F FE 00 00 28 2E");
    // Two lead-in bytes, six body bytes and two CRC bytes.
    EXPECT_EQ(LastFrame().size(), 10u);
}

// The archive date keeps the year as one byte counted from 2000, so 2025 becomes 25 (0x19). The
// years 2000 and 2255 at the end are the two limits of that byte, 0 and 255.
TEST_F(ProtocolTest, PoverkaOn17March2025At14h) {
    m_Hm21.SetArchDate(17, 3, 2025, 14);
    EXPECT_EQ(Hex(Bytes(m_Hm21.m_ArchDate, m_Hm21.m_ArchDate + 4)), "11 03 19 0E");
    m_Hm21.BuildPoverka(2, m_Hm21.m_ArchDate, 0, 0);
    const Bytes f = LastFrame();
    // 2 lead-in bytes, 7 header bytes, 7 data bytes and 2 CRC bytes make 18. The last header byte,
    // at index 8, is the data count.
    ASSERT_EQ(f.size(), 18u) << Hex(f);
    EXPECT_EQ(f[8], 0x07);
    EXPECT_EQ(Hex(Bytes(f.begin() + 9, f.begin() + 16)), "02 11 03 19 0E 00 00");
    m_Hm21.SetArchDate(1, 1, 2000, 0);
    EXPECT_EQ(m_Hm21.m_ArchDate[2], 0);
    m_Hm21.SetArchDate(31, 12, 2255, 23);
    EXPECT_EQ(m_Hm21.m_ArchDate[2], 255);
}

// A descriptor takes six bytes: a four-byte code and a two-byte width, both low byte first. The
// first entry, 2C 00 00 40 07 00, is therefore code 0x4000002C with width 7. Fifteen of them give
// the count 0x5A (90) and a frame of 2 + 7 + 90 + 2 = 101 bytes.
TEST_F(ProtocolTest, PropGroupWritesTheFifteenPropertyDescriptors) {
    // A new object already has data type 6, so another value is needed to show that the builder
    // sets it.
    m_Hm21.m_DataType = 0;
    ASSERT_EQ(m_Hm21.BuildPropGroup(), 1);
    const Bytes f = LastFrame();
    ASSERT_EQ(f.size(), 101u) << Hex(f);
    EXPECT_EQ(m_Hm21.m_DataType, 6);
    EXPECT_EQ(m_Hm21.m_RequestKind, 2);
    EXPECT_EQ(m_Hm21.m_OpcKind, 1);
    EXPECT_EQ(Hex(Bytes(f.begin(), f.begin() + 9)), "FF FF 01 10 3F FF 00 00 5A");
    // Order matters here: the first seven numbers are sent with width 7, the other eight with
    // width 1.
    const uint8_t numbers[15] = {0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x35, 0x38, 0x39,
                                 0x3B, 0x3C, 0x3D, 0x42, 0x46, 0x45, 0x4C};
    Bytes expected = {0x01, 0x10, 0x3F, 0xFF, 0x00, 0x00, 0x5A};
    for (int i = 0; i < 15; ++i) {
        Bytes d = {numbers[i], 0x00, 0x00, 0x40, static_cast<uint8_t>(i < 7 ? 7 : 1), 0x00};
        expected.insert(expected.end(), d.begin(), d.end());
    }
    EXPECT_EQ(Hex(f), Hex(Request(expected)));
    EXPECT_EQ(Hex(Bytes(f.begin() + 9, f.begin() + 15)), "2C 00 00 40 07 00");
}

TEST_F(ProtocolTest, WriteActiveSkipsEmptySlotsAndFaultFlags) {
    // Four different bytes in the code make the byte order visible: 0x12345603 must leave as 03 56
    // 34 12.
    m_Hm21.m_Descr[3] = {0x12345603, 4};
    // Slots 44 and 45 are filled but must not be sent. Slot 48 after them must be, which shows
    // that the builder passes over them and does not stop there.
    m_Hm21.m_Descr[44] = {0x4D, 1};
    m_Hm21.m_Descr[45] = {0x4E, 1};
    m_Hm21.m_Descr[48] = {0x51, 4};
    m_Hm21.m_ActList.push_back({0x07, 4});  // left over from an earlier group
    ASSERT_EQ(m_Hm21.BuildWriteActive(), 1);
    EXPECT_EQ(Hex(LastFrame()),
              Hex(Request({0x01, 0x10, 0x3F, 0xFF, 0x00, 0x00, 0x0C, 0x03, 0x56, 0x34, 0x12, 0x04,
                           0x00, 0x51, 0x00, 0x00, 0x00, 0x04, 0x00})));
    // The list is rebuilt from the descriptors sent: two entries, with the leftover 0x07 gone. It
    // matches the count byte 0x0C, two descriptors of six bytes.
    ASSERT_EQ(m_Hm21.m_ActList.size(), 2u);
    EXPECT_EQ(m_Hm21.m_ActList[0].m_Code, 0x12345603u);
    EXPECT_EQ(m_Hm21.m_ActList[0].m_Width, 4);
    EXPECT_EQ(m_Hm21.m_ActList[1].m_Code, 0x51u);
    EXPECT_EQ(m_Hm21.m_RequestKind, 2);
    EXPECT_EQ(m_Hm21.m_OpcKind, 1);
}

// An empty group is a valid request, not a failure: the builder returns 1 and sends a count of
// zero with no data behind it.
TEST_F(ProtocolTest, WriteActiveWithNothingActiveSendsAnEmptyGroup) {
    ASSERT_EQ(m_Hm21.BuildWriteActive(), 1);
    EXPECT_EQ(Hex(LastFrame()), Hex(Request({0x01, 0x10, 0x3F, 0xFF, 0x00, 0x00, 0x00})));
    EXPECT_TRUE(m_Hm21.m_ActList.empty());
}

// Two separate limits are at work. The count byte can state at most 42 descriptors (252 bytes);
// beyond that it wraps while the frame still carries the whole group. The frame itself takes up to
// 168 descriptors, 11 + 6 * 168 = 1019 bytes; one more would need 1025 and is refused.
TEST_F(ProtocolTest, WriteGroupCountIsOneByteAndAFrameBoundsTheGroup) {
    std::vector<ElementDescriptor> group(168, ElementDescriptor{0x01, 2});
    ASSERT_EQ(m_Hm21.BuildWriteGroup(group.data(), 43), 1);
    Bytes f = LastFrame();
    EXPECT_EQ(f.size(), 11u + 6 * 43);
    EXPECT_EQ(f[8], static_cast<uint8_t>(6 * 43));  // 258 wraps to 2
    ASSERT_EQ(m_Hm21.BuildWriteGroup(group.data(), 168), 1);
    EXPECT_EQ(LastFrame().size(), 11u + 6 * 168);
    EXPECT_TRUE(Texts().empty());
    group.push_back({0x01, 2});
    // Taken before the refused calls, to show that a refusal adds no frame. A negative count is
    // refused the same way, and each refusal shows its own message.
    const int frames = m_Hm21.m_Commands.GetSize();
    EXPECT_EQ(m_Hm21.BuildWriteGroup(group.data(), 169), 0);
    EXPECT_EQ(m_Hm21.BuildWriteGroup(group.data(), -1), 0);
    EXPECT_EQ(m_Hm21.m_Commands.GetSize(), frames);
    EXPECT_EQ(Texts(), (std::vector<std::string>(2, "Ошибка выполнения BuildWriteGroup()!"_w)));
}

TEST_F(ProtocolTest, AppendingBuildersKeepEarlierFramesEmptyingOnesStartOver) {
    m_Hm21.BuildReadData();
    m_Hm21.BuildReadData();
    ASSERT_EQ(m_Hm21.m_Commands.GetSize(), 2);
    m_Hm21.BuildSelectType(0);
    m_Hm21.BuildReadGroup();
    ASSERT_EQ(m_Hm21.m_Commands.GetSize(), 4);
    // Index 5 is the low byte of the register number, enough to tell the type selection (0x3FFD)
    // from the group read (0x3FFC) and so to prove the order of the frames.
    EXPECT_EQ(FrameBytes(m_Hm21.m_Commands.GetAt(2))[5], 0xFD);
    EXPECT_EQ(FrameBytes(m_Hm21.m_Commands.GetAt(3))[5], 0xFC);
    m_Hm21.BuildReadSettings();
    EXPECT_EQ(m_Hm21.m_Commands.GetSize(), 1);
}

TEST_F(ProtocolTest, InitialState) {
    // A separate object, because the fixture has already changed the address of m_Hm21.
    CHM21Protocol p;
    EXPECT_EQ(p.m_pPort, nullptr);
    EXPECT_EQ(p.m_NetAddress, 0);
    EXPECT_EQ(p.m_Commands.GetSize(), 0);
    EXPECT_EQ(p.m_RequestKind, 0);
    EXPECT_EQ(p.m_DataType, 6);
    EXPECT_EQ(p.m_NoAnalysis, 0);
    EXPECT_EQ(p.m_pEngine, nullptr);
    for (const ElementDescriptor& d : p.m_Descr) {
        // All ones in code and width mark an empty slot; BuildWriteActive sends nothing for such
        // slots.
        EXPECT_EQ(d.m_Code, 0xFFFFFFFFu);
        EXPECT_EQ(d.m_Width, 0xFFFF);
    }
    for (uint8_t b : p.m_Settings) {
        // ASSERT rather than EXPECT, so that the first wrong byte ends the test instead of
        // reporting the whole array.
        ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(p.m_Elements.m_Element[12].m_Name, "Qо.1"_w);
    EXPECT_EQ(p.m_SlotProps[0].m_Unit, "");
}

}  // namespace
}  // namespace lumbra::test
