/*
 * Feeds hand-built answers to m_Hm21 and checks the tables they fill. A Build call selects the
 * kind of answer expected, Receive supplies the bytes, and Analyse returns 1 when the answer is
 * taken and 0 when it is refused, with the reason in Messages. The reads build on one another: the
 * group read fills m_Descr, from which BuildWriteActive makes m_ActList, and the properties read
 * fills m_SlotProps. The value read then splits its bytes by m_ActList, places decimal points by
 * m_SlotProps and writes m_Elements.
 */
#include <gtest/gtest.h>

#include "calculator/prop_maps.h"
#include "protocol_fixture.h"

namespace lumbra::test {
namespace {

// Both numbers go lowest byte first: code 0xAB000003 with width 4 becomes 03 00 00 AB 04 00.
Bytes Descriptor(uint32_t code, uint16_t width) {
    return {static_cast<uint8_t>(code),       static_cast<uint8_t>(code >> 8),
            static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24),
            static_cast<uint8_t>(width),      static_cast<uint8_t>(width >> 8)};
}

Bytes GroupAnswer(const std::vector<Bytes>& descriptors) {
    Bytes a = {0x01, 0x03, 0x00};
    for (const Bytes& d : descriptors) {
        a.insert(a.end(), d.begin(), d.end());
    }
    // The section length is known only now and has to fit one byte: 42 descriptors of six bytes
    // give 252, while a 43rd would wrap 258 to 2.
    a[2] = static_cast<uint8_t>(a.size() - 3);
    return a;
}

// A fixed-format properties answer: unit texts of up to 7 bytes and 8 digit
// counts; status bytes that must not matter.
Bytes FixedProps(const std::vector<Bytes>& units, const std::vector<uint8_t>& digits) {
    // 87 is 7 units of 7 + 2 bytes plus 8 digit records of 3 bytes, so the count is right only for
    // lists of those sizes.
    Bytes a = {0x01, 0x03, 87};
    for (Bytes u : units) {
        // Short texts are filled with zeros up to the fixed seven bytes, which is why the loop
        // works on a copy.
        u.resize(7, 0x00);
        a.insert(a.end(), u.begin(), u.end());
        a.push_back(0xEE);
        a.push_back(0xDD);
    }
    for (uint8_t d : digits) {
        a.insert(a.end(), {d, 0xCC, 0xBB});
    }
    return a;
}

// Code page 866: м = AC, т = E2, Г = 83, к = AA, а = A0, л = AB, г = A3,
// с = E1, ч = E7.
const std::vector<Bytes> kUnits866 = {
    {0xF8, 'C'},                            // °C
    {0xE2, '/', 0xE7},                      // т/ч
    {' ', 0xAC, '3', 0, 0, 0, 0},           // м3 after a blank
    {0xE2},                                 // т
    {0xAA, 0xA3, '/', 0xE1, 0xAC, '2'},     // кг/см2
    {0x83, 0xAA, 0xA0, 0xAB, 0, 'x', 'x'},  // Гкал, then bytes after the end
    {' ', ' ', ' ', ' ', ' ', ' ', ' '},    // nothing
};
// Indexed by the row of PropDigitMap: row 3 gives its slots 5 digits, row 7 gives 0.
const std::vector<uint8_t> kDigits = {2, 3, 4, 5, 6, 7, 1, 0};

// The slot follows from the low byte of the code, so 0xAB000003 lands in slot 3 and 0x51 in slot
// 48. The other 48 slots must hold the empty mark, code 0xFFFFFFFF with width 0xFFFF.
TEST_F(ProtocolTest, GroupReadMapsTypesToSlots) {
    m_Hm21.BuildReadGroup();
    Receive(GroupAnswer({Descriptor(0xAB000003, 4), Descriptor(0x51, 4)}));
    ASSERT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    for (int slot = 0; slot < 50; ++slot) {
        SCOPED_TRACE(slot);
        const ElementDescriptor& d = m_Hm21.m_Descr[slot];
        if (slot == 3) {
            EXPECT_EQ(d.m_Code, 0xAB000003u);  // upper bytes kept as received
            EXPECT_EQ(d.m_Width, 4);
        } else if (slot == 48) {
            EXPECT_EQ(d.m_Code, 0x51u);
            EXPECT_EQ(d.m_Width, 4);
        } else {
            EXPECT_EQ(d.m_Code, 0xFFFFFFFFu);
            EXPECT_EQ(d.m_Width, 0xFFFF);
        }
    }
}

TEST_F(ProtocolTest, GroupReadSlotTableAndLaterDescriptorWins) {
    // A byte count holds at most 42 descriptors: the types go in two reads.
    std::vector<Bytes> first;
    // Types 0 to 0x28 go to the slot of the same number. With the repeat of type 0 below they make
    // 42 descriptors, the full 252 bytes.
    for (int t = 0; t <= 0x28; ++t) {
        first.push_back(Descriptor(static_cast<uint32_t>(t), 2));
    }
    first.push_back(Descriptor(0x0100, 4));  // type 0 again
    m_Hm21.BuildReadGroup();
    Receive(GroupAnswer(first));
    ASSERT_EQ(Analyse(), 1);
    for (int slot = 0; slot <= 0x28; ++slot) {
        // Slot 0 passes as well: its code is 0x0100 by now, but the low byte that Type() compares
        // is still 0.
        EXPECT_EQ(m_Hm21.m_Descr[slot].Type(), slot);
    }
    EXPECT_EQ(m_Hm21.m_Descr[0].m_Code, 0x0100u);
    EXPECT_EQ(m_Hm21.m_Descr[0].m_Width, 4);

    std::vector<Bytes> second;
    for (int t : {0x29, 0x2A, 0x2B, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52}) {
        second.push_back(Descriptor(static_cast<uint32_t>(t), 1));
    }
    // No new Build call is needed here: the group read is still the kind of answer expected.
    Receive(GroupAnswer(second));
    ASSERT_EQ(Analyse(), 1);
    EXPECT_TRUE(m_Hm21.m_Descr[0].IsEmpty());  // each read starts from an empty table
    for (int slot = 41; slot < 44; ++slot) {
        EXPECT_EQ(m_Hm21.m_Descr[slot].Type(), slot);
    }
    // Types 0x4D to 0x52 are packed into slots 44 to 49, so slot 48 holds 0x4D + 4 = 0x51.
    for (int slot = 44; slot < 50; ++slot) {
        EXPECT_EQ(m_Hm21.m_Descr[slot].m_Code, 0x4Du + (slot - 44));
    }
}

// The two refusals stop at different points. An unknown type is met while descriptors are being
// stored, so the ones before it stay. A bad length is found before anything is stored but after
// the table was emptied, so slot 5, filled by the first answer, is empty after the second.
TEST_F(ProtocolTest, GroupReadRefusals) {
    m_Hm21.m_Descr[7] = {7, 4};
    m_Hm21.BuildReadGroup();
    // 0x2C is a slot number but no type.
    Receive(GroupAnswer({Descriptor(0x05, 4), Descriptor(0x2C, 4), Descriptor(0x06, 4)}));
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(m_Hm21.m_Descr[5].m_Code, 5u);           // filled before the refusal
    EXPECT_EQ(m_Hm21.m_Descr[6].m_Code, 0xFFFFFFFFu);  // not reached
    EXPECT_EQ(m_Hm21.m_Descr[7].m_Code, 0xFFFFFFFFu);  // the old group is gone
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_Text, "Необрабатываемый описатель элемента данных (тип 44)!"_w);
    EXPECT_EQ(messages[0].m_Caption, "Информация"_w);
    EXPECT_EQ(messages[0].m_Icon, MsgIcon::kInformation);

    // Messages accumulate, so the first refusal must be cleared before the next check for exactly
    // one.
    m_Recorder.Clear();
    Bytes thirteen = GroupAnswer({Descriptor(0x05, 4), Descriptor(0x06, 4)});
    thirteen.push_back(0);
    // The count agrees with the bytes present; the length is refused because 13 is not a multiple
    // of the six-byte descriptor.
    thirteen[2] = 13;
    Receive(thirteen);
    EXPECT_EQ(Analyse(), 0);
    messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_Text, "Неожиданная длина секции данных!AnalizeReadGroupActElem()"_w);
    EXPECT_EQ(messages[0].m_Caption, kAppCaption);
    EXPECT_EQ(messages[0].m_Icon, MsgIcon::kInformation);
    EXPECT_EQ(m_Hm21.m_Descr[5].m_Code, 0xFFFFFFFFu);
}

TEST_F(ProtocolTest, FixedPropertiesGiveUnitsAndDigitsBySlot) {
    m_Hm21.m_SlotProps[19].m_Digits = 9;  // the flows never get digits
    m_Hm21.BuildReadProps();
    Receive(FixedProps(kUnits866, kDigits));
    ASSERT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    ASSERT_EQ(m_Hm21.m_UnitRecs.size(), 7u);
    ASSERT_EQ(m_Hm21.m_DigitRecs.size(), 8u);
    EXPECT_TRUE(m_Hm21.m_UnitTexts.empty());
    // The blank, the cp866 м and the digit 3 make the two bytes of м3.
    const Bytes rec2(m_Hm21.m_UnitRecs[2].m_Text, m_Hm21.m_UnitRecs[2].m_Text + 7);
    EXPECT_EQ(Hex(rec2), "EC 33 00 00 00 00 00");
    EXPECT_EQ(m_Hm21.m_UnitRecs[2].m_Status[0], 0xEE);
    EXPECT_EQ(m_Hm21.m_DigitRecs[6].m_Digits, 1);

    // Shown as hex because the stored text is in Windows-1251 and no longer in code page 866: т/ч
    // arrives as E2 2F E7 and is kept as F2 2F F7.
    auto unit = [&](int slot) {
        const std::string& u = m_Hm21.m_SlotProps[slot].m_Unit;
        return Hex(Bytes(u.begin(), u.end()));
    };
    auto digits = [&](int slot) { return static_cast<int>(m_Hm21.m_SlotProps[slot].m_Digits); };
    EXPECT_EQ(unit(0), "B0 43");
    EXPECT_EQ(unit(38), "B0 43");
    EXPECT_EQ(unit(19), "F2 2F F7");
    EXPECT_EQ(unit(48), "EC 33");
    EXPECT_EQ(unit(33), "F2");
    EXPECT_EQ(unit(49), "EA E3 2F F1 EC 32");
    EXPECT_EQ(unit(35), "C3 EA E0 EB");
    EXPECT_EQ(unit(17), "");
    EXPECT_EQ(unit(44), "");
    EXPECT_EQ(unit(3), "EC 33");
    // A zero here may come from digit row 7 or from a slot that no row names. The next test tells
    // the two apart by using counts from 10 to 17.
    const struct {
        int m_Slot;
        int m_Digits;
    } expected[] = {{0, 2},  {16, 2}, {37, 2}, {3, 3},  {5, 3},  {6, 4},  {11, 4},
                    {9, 5},  {49, 5}, {12, 6}, {13, 6}, {28, 7}, {33, 7}, {25, 1},
                    {27, 1}, {34, 0}, {19, 0}, {41, 0}, {17, 0}, {48, 0}, {44, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(digits(e.m_Slot), e.m_Digits) << "slot " << e.m_Slot;
    }
    // Properties bring a unit and a digit count only. The status byte 0xEE seen in m_UnitRecs must
    // not reach the slots, and the width stays unset.
    for (const ElementValue& v : m_Hm21.m_SlotProps) {
        EXPECT_EQ(v.m_Status1, 0);
        EXPECT_EQ(v.m_Width, 0);
    }
}

// Turns the two maps round into tables from slot to row and requires the analysed slots to agree
// with them. Since these expectations come from the maps themselves, the fixed checks at the end
// tie a few slots to constants.
TEST_F(ProtocolTest, EveryMappedSlotTakesItsRowAndNoSlotTakesTwo) {
    int unitRows[50];
    int digitRows[50];
    std::fill(std::begin(unitRows), std::end(unitRows), -1);
    std::fill(std::begin(digitRows), std::end(digitRows), -1);
    for (int u = 0; u < 7; ++u) {
        for (int k = 0; k < PropUnitMap[u].m_Count; ++k) {
            int& row = unitRows[PropUnitMap[u].m_Slots[k]];
            // A slot that was named before, by another row or by this one, shows up here as
            // already set.
            EXPECT_EQ(row, -1);
            row = u;
        }
    }
    for (int d = 0; d < 8; ++d) {
        for (int k = 0; k < PropDigitMap[d].m_Count; ++k) {
            int& row = digitRows[PropDigitMap[d].m_Slots[k]];
            EXPECT_EQ(row, -1);
            row = d;
        }
    }
    // Distinct one-byte units and digits show every slot's row.
    std::vector<Bytes> units;
    for (int u = 0; u < 7; ++u) {
        // Plain letters pass through the code page change unaltered, so a slot of unit row 2 must
        // read back as c, and one of digit row 2 as 12.
        units.push_back({static_cast<uint8_t>('a' + u)});
    }
    m_Hm21.BuildReadProps();
    Receive(FixedProps(units, {10, 11, 12, 13, 14, 15, 16, 17}));
    ASSERT_EQ(Analyse(), 1);
    for (int slot = 0; slot < 50; ++slot) {
        SCOPED_TRACE(slot);
        const ElementValue& v = m_Hm21.m_SlotProps[slot];
        EXPECT_EQ(v.m_Unit, unitRows[slot] < 0 ? "" : std::string(1, 'a' + unitRows[slot]));
        EXPECT_EQ(v.m_Digits, digitRows[slot] < 0 ? 0 : 10 + digitRows[slot]);
    }
    EXPECT_EQ(unitRows[19], 1);
    EXPECT_EQ(digitRows[19], -1);
    EXPECT_EQ(digitRows[48], -1);
    EXPECT_EQ(unitRows[17], 6);
}

// The header counts the extra byte, so the section is consistent but one longer than the fixed 87.
// Unlike a refused group read, which empties its table, this refusal leaves the old properties in
// place.
TEST_F(ProtocolTest, FixedPropertiesOfAnotherLengthAreRefused) {
    m_Hm21.m_SlotProps[0].m_Unit = "old";
    m_Hm21.BuildReadProps();
    Bytes a = FixedProps(kUnits866, kDigits);
    a.push_back(0);
    a[2] = 88;
    Receive(a);
    EXPECT_EQ(Analyse(), 0);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_Text,
              "Неожиданная длина секции данных!AnalizeReadDataByGroupForProp()"_w);
    EXPECT_EQ(messages[0].m_Icon, MsgIcon::kInformation);
    EXPECT_EQ(m_Hm21.m_SlotProps[0].m_Unit, "old");
}

// Each unit is a two-byte length, low byte first, then the text and two status bytes; three-byte
// digit records follow. Seven one-letter units and eight digit records make 7 * 5 + 8 * 3 = 59
// bytes.
Bytes VariableProps(const std::vector<Bytes>& units, const std::vector<uint8_t>& digits) {
    Bytes a = {0x01, 0x03, 0x00};
    for (const Bytes& u : units) {
        a.push_back(static_cast<uint8_t>(u.size()));
        a.push_back(static_cast<uint8_t>(u.size() >> 8));
        a.insert(a.end(), u.begin(), u.end());
        a.insert(a.end(), {0x11, 0x22});
    }
    for (uint8_t d : digits) {
        a.insert(a.end(), {d, 0x33, 0x44});
    }
    a[2] = static_cast<uint8_t>(a.size() - 3);
    return a;
}

TEST_F(ProtocolTest, VariablePropertiesTakeTextsOfAnyLength) {
    m_Hm21.m_PropFormat = 1;
    m_Hm21.BuildReadProps();
    // The texts cover the clean-up rules: blanks are dropped inside a text as well as at its ends,
    // a zero byte ends it, and an empty text is allowed. The fifth has nine bytes, more than the
    // fixed format can carry.
    std::vector<Bytes> units = {{0xF8, 'C'},
                                {},
                                {' ', 0xAC, ' ', '3', ' '},
                                {0xE2, 0, 0xE2},
                                {0xAA, 0xA3, '/', 0xE1, 0xAC, '2', ' ', ' ', ' '},
                                {0x83, 0xAA, 0xA0, 0xAB},
                                {'x'}};
    Receive(VariableProps(units, kDigits));
    ASSERT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    // This format keeps its texts in m_UnitTexts and leaves m_UnitRecs empty, the reverse of the
    // fixed format.
    EXPECT_TRUE(m_Hm21.m_UnitRecs.empty());
    ASSERT_EQ(m_Hm21.m_UnitTexts.size(), 7u);
    EXPECT_EQ(m_Hm21.m_UnitTexts[1].m_Text, "");
    EXPECT_EQ(m_Hm21.m_UnitTexts[2].m_Text, "м3"_w);
    EXPECT_EQ(m_Hm21.m_UnitTexts[3].m_Text, "т"_w);
    EXPECT_EQ(m_Hm21.m_UnitTexts[4].m_Text, "кг/см2"_w);
    EXPECT_EQ(m_Hm21.m_UnitTexts[2].m_Status[1], 0x22);
    EXPECT_EQ(m_Hm21.m_SlotProps[0].m_Unit, "°C"_w);
    EXPECT_EQ(m_Hm21.m_SlotProps[48].m_Unit, "м3"_w);
    EXPECT_EQ(m_Hm21.m_SlotProps[12].m_Unit, "Гкал"_w);
    EXPECT_EQ(m_Hm21.m_SlotProps[17].m_Unit, "x");
    EXPECT_EQ(m_Hm21.m_SlotProps[9].m_Digits, 5);
}

TEST_F(ProtocolTest, VariablePropertiesMayNotRunPastTheirSection) {
    m_Hm21.m_PropFormat = 1;
    m_Hm21.BuildReadProps();
    std::vector<Bytes> units(7, Bytes{'m'});
    Bytes a = VariableProps(units, kDigits);
    // The last digit record cut off: the section ends one byte early.
    a.pop_back();
    a[2] = static_cast<uint8_t>(a.size() - 3);
    Receive(a);
    EXPECT_EQ(Analyse(), 0);
    // A length field that claims more text than the section holds.
    Bytes b = VariableProps(units, kDigits);
    // This is the low byte of the first unit's length: 1 becomes 255 in a section of 59 bytes,
    // while the header count stays correct.
    b[3] = 0xFF;
    Receive(b);
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>(
                           2, "Неожиданная длина секции данных!AnalizeReadDataByGroupForProp()"_w));
    // A refused answer may not be applied in part: the shortened one had seven complete units
    // ahead of its cut, yet slot 0 got none of them.
    EXPECT_EQ(m_Hm21.m_SlotProps[0].m_Unit, "");
}

// Loads units and digit counts before each test, because values are rendered with them. The value
// read is selected last, so that the answers sent by the tests are taken as values. A failed
// ASSERT in SetUp keeps the test body from running.
class ValueReadTest : public ProtocolTest {
  protected:
    void SetUp() override {
        m_Hm21.BuildReadProps();
        Receive(FixedProps(kUnits866, kDigits));
        ASSERT_EQ(Analyse(), 1);
        m_Hm21.BuildReadType(0);
    }
    // Two status bytes follow the value; the defaults 0xC0 and 0 are the pair that gives the
    // status Ok!.
    static Bytes Value(std::initializer_list<uint8_t> bytes, uint8_t s1 = 0xC0, uint8_t s2 = 0) {
        Bytes v(bytes);
        v.push_back(s1);
        v.push_back(s2);
        return v;
    }
    static Bytes ValueAnswer(const std::vector<Bytes>& values) {
        Bytes a = {0x01, 0x03, 0x00};
        for (const Bytes& v : values) {
            a.insert(a.end(), v.begin(), v.end());
        }
        a[2] = static_cast<uint8_t>(a.size() - 3);
        return a;
    }
    const CElement& Element(int slot) const { return m_Hm21.m_Elements.m_Element[slot]; }
};

TEST_F(ValueReadTest, ValuesFillTheElementGroup) {
    // Pairs of type and width, in the order in which the values follow in the answer. Here the
    // section is (2 + 2) + 4 * (4 + 2) = 28 bytes long.
    m_Hm21.m_ActList = {{0x00, 2}, {0x03, 4}, {0x13, 4}, {0x51, 4}, {0x0C, 4}};
    m_Hm21.m_Elements.m_Element[4].m_StrValue = "stale";
    Receive(ValueAnswer({
        Value({0x1A, 0x1A}),              // 6682, 2 digits: 66.82
        Value({0x00, 0xFA, 0x00, 0x00}),  // 64000, 3 digits: 64.000
        Value({0x00, 0x00, 0xC0, 0x3F}),  // 1.5f
        Value({0x00, 0x00, 0x10, 0x40}),  // 2.25f
        Value({0xFB, 0xFF, 0xFF, 0xFF}),  // -5, 6 digits: -0.000005
    }));
    ASSERT_EQ(Analyse(), 1) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(Texts().empty());
    struct Expect {
        int m_Slot;
        const char* m_Text;
        double m_Value;
        const char* m_Unit;
    } expected[] = {
        {0, "66.82", 66.82, "°C"_w},
        {3, "64.000", 64.0, "м3"_w},
        {19, "1.500000", 1.5, "т/ч"_w},
        {48, "2.25", 2.25, "м3"_w},
        {12, "-0.000005", -0.000005, "Гкал"_w},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.m_Slot);
        EXPECT_EQ(Element(e.m_Slot).m_StrValue, e.m_Text);
        // Compared without a tolerance: raw 6682 with two digits must give the very double that
        // the literal 66.82 stands for.
        EXPECT_EQ(Element(e.m_Slot).m_Value, e.m_Value);
        EXPECT_EQ(Element(e.m_Slot).m_Unit, e.m_Unit);
        EXPECT_EQ(Element(e.m_Slot).m_Status, "Ok!");
    }
    // Elements not in the answer are as the fill left them.
    EXPECT_EQ(Element(4).m_StrValue, "");
    EXPECT_EQ(Element(4).m_Unit, "м3"_w);
    EXPECT_EQ(Element(2).m_Unit, "");
    EXPECT_EQ(Element(4).m_StrMin[0], "31.99");
}

// The first status byte picks the text and the second is the code shown after it, with 0xFF
// written as a question mark. Single bits matter: 0xC1 no longer gives Ok!, and 0x04 reports a
// missing element where 0x0C reports a missing value.
TEST_F(ValueReadTest, StatusTexts) {
    struct Case {
        uint8_t m_S1;
        uint8_t m_S2;
        const char* m_Status;
    };
    const Case cases[] = {
        {0xC0, 0x00, "Ok!"},
        {0x00, 0xFF, "Нет значения! ?"_w},
        {0x00, 0x07, "Нет значения! Код=7"_w},
        {0x0C, 0xFF, "Нет значения! ?"_w},
        {0x0C, 0x00, "Нет значения! Код=0"_w},
        {0x40, 0x03, "Есть НС! Код=3"_w},
        {0x40, 0xFF, "Есть НС! ?"_w},
        {0x50, 0xFE, "Есть НС! Код=254"_w},
        {0x04, 0x00, "Элемент отсутствует!"_w},
        {0x80, 0x00, ""},
        {0xC1, 0x00, ""},
    };
    m_Hm21.m_ActList = {{0x03, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.m_S1) << "/" << int(c.m_S2));
        Receive(ValueAnswer({Value({5, 0, 0, 0}, c.m_S1, c.m_S2)}));
        ASSERT_EQ(Analyse(), 1);
        EXPECT_EQ(Element(3).m_Status, c.m_Status);
        // The text is rendered whatever the status says, even when it reports that there is no
        // value.
        EXPECT_EQ(Element(3).m_StrValue, "0.005");
    }
}

// The active group needs 3 * (4 + 2) = 18 bytes and 17 arrive. The number in the message is the 18
// that were needed, not the length received.
TEST_F(ValueReadTest, LengthMustMatchTheActiveGroup) {
    m_Hm21.m_ActList = {{0x03, 4}, {0x04, 4}, {0x05, 4}};
    m_Hm21.m_Elements.m_Element[3].m_StrValue = "kept?";
    Bytes a = ValueAnswer({Value({1, 0, 0, 0}), Value({2, 0, 0, 0}), Value({3, 0, 0, 0})});
    a.pop_back();
    a[2] = 17;
    Receive(a);
    EXPECT_EQ(Analyse(), 0);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_Text, "Неожиданная длина (18) секции данных!"_w);
    EXPECT_EQ(messages[0].m_Icon, MsgIcon::kInformation);
    // The group was reset before the length test.
    EXPECT_EQ(Element(3).m_StrValue, "");
}

// 0x83 is 0x03 with the top bit set, which marks the answer as an exception, and 5 is the code
// shown. The old text survives because the element group is not reset on this path, unlike after a
// wrong length.
TEST_F(ValueReadTest, ExceptionToAValueReadShowsTheCodeAndStopsBeforeTheFill) {
    m_Hm21.m_Elements.m_Element[3].m_StrValue = "kept";
    Receive({0x01, 0x83, 0x05});
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Ответ содержит код ошибки! Код 5!  \r\n"_w});
    EXPECT_EQ(Messages()[0].m_Icon, MsgIcon::kError);
    EXPECT_EQ(Element(3).m_StrValue, "kept");
}

// Twelve bytes fit the group, so the length test passes and the values are decoded one by one
// until type 0x60 finds no slot. By then the first is stored: 1 with three digits is 0.001.
TEST_F(ValueReadTest, UnhandledTypeInTheActiveGroupKeepsEarlierValues) {
    m_Hm21.m_ActList = {{0x03, 4}, {0x60, 4}};
    Receive(ValueAnswer({Value({1, 0, 0, 0}), Value({2, 0, 0, 0})}));
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"Необрабатываемый описатель элемента данных (тип 96)!"_w});
    EXPECT_EQ(Messages()[0].m_Caption, "Информация"_w);
    EXPECT_EQ(Element(3).m_StrValue, "0.001");
}

// A value wider than 4 bytes cannot be rendered: the element is marked, and
// the elements after it still decode from the right bytes.
TEST_F(ValueReadTest, WideValueIsMarkedAndSkippedByItsWidth) {
    // The first value takes 6 + 2 bytes, so the second starts at offset 8; stepping by four value
    // bytes would read it from the wrong place. The answer as a whole still counts as taken.
    m_Hm21.m_ActList = {{0x03, 6}, {0x04, 4}};
    Receive(ValueAnswer({Value({9, 9, 9, 9, 9, 9}), Value({7, 0, 0, 0})}));
    ASSERT_EQ(Analyse(), 1);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Element(3).m_StrValue, "");
    EXPECT_EQ(Element(3).m_Value, 0.0);
    EXPECT_EQ(Element(3).m_Status, "Ширина значения 6 байт не поддерживается!"_w);
    EXPECT_EQ(Element(3).m_Unit, "м3"_w);
    EXPECT_EQ(Element(4).m_StrValue, "0.007");
    EXPECT_EQ(Element(4).m_Status, "Ok!");
}

TEST_F(ValueReadTest, ReadWithoutNoAnalysisFullSequence) {
    // The group read, then the group written from it, then the values.
    m_Hm21.BuildReadGroup();
    Receive(GroupAnswer({Descriptor(0x03, 4), Descriptor(0x4D, 1), Descriptor(0x00, 2)}));
    ASSERT_EQ(Analyse(), 1);
    m_Hm21.BuildWriteActive();
    // Three descriptors were read but two become active: the one of type 0x4D is left out. The
    // list runs in slot order and not in order of arrival, so the answer below gives type 0 first.
    // Its second value, 0x3039, is 12345 and gets three digits from the properties loaded in
    // SetUp.
    ASSERT_EQ(m_Hm21.m_ActList.size(), 2u);
    m_Hm21.BuildReadType(0);
    Receive(ValueAnswer({Value({0x1A, 0x1A}), Value({0x39, 0x30, 0, 0})}));
    ASSERT_EQ(Analyse(), 1);
    EXPECT_EQ(Element(0).m_StrValue, "66.82");
    EXPECT_EQ(Element(3).m_StrValue, "12.345");
    EXPECT_EQ(Element(44).m_StrValue, "");
}

}  // namespace
}  // namespace lumbra::test
