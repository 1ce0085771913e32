/*
 * Sends request frames to a simulated calculator and compares its answers byte by byte. The device
 * is built from a JSON scenario and is tied to a simulated stand, whose measure settings change
 * the values it reports. Most value reads are a conversation: a data type goes to register 3F FD,
 * a list of descriptors to 3F FF, and for the archive a verification start to 3F F2 and a date to
 * 3F FB, after which 3F FE returns the values. The device keeps these choices between requests, so
 * the order of the calls in a test matters.
 */
#include "sim/hm21_device.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/rg40_device.h"
#include "tests/sim/sim_process.h"

namespace lumbra::test {
namespace {

// The calculator fed directly, the way the line would feed it.
class Hm21DeviceTest : public ::testing::Test {
  protected:
    // Builds a new stand and device from the scenario, which also clears all protocol state. The
    // device holds a plain pointer to the stand, so the stand is created first and both are
    // replaced together.
    void Make(const std::string& json = "{}") {
        std::string error;
        ASSERT_TRUE(m_Scenario.Parse(json, error)) << error;
        m_pStand = std::make_unique<CRg40Device>(m_Scenario);
        m_pDevice = std::make_unique<CHm21Device>(m_Scenario, m_pStand.get());
    }
    // Events of other kinds are dropped, so the tests see only the bytes the device would send
    // back.
    std::vector<Bytes> Feed(const Bytes& bytes) {
        std::vector<Bytes> answers;
        for (const SimEvent& e : m_pDevice->Feed(bytes.data(), bytes.size())) {
            if (e.m_Kind == SimEvent::Kind::kAnswer) {
                answers.push_back(e.m_Bytes);
            }
        }
        return answers;
    }
    // The one answer to a request (empty when there is none or several).
    Bytes Ask(const Bytes& request) {
        auto answers = Feed(request);
        return answers.size() == 1 ? answers[0] : Bytes{};
    }
    // Sets one stand register with a write frame: the letter W, the register, the value, then
    // carriage return and line feed. The calculator has no part in this exchange and sees only the
    // result.
    void Stand(uint8_t reg, uint8_t value) {
        Bytes f = {'W', reg, value, 0x0D, 0x0A};
        m_pStand->Feed(f.data(), f.size());
    }

    // Declared in order of dependence: members are destroyed in reverse, so the device goes before
    // the stand it points to.
    CScenario m_Scenario;
    std::unique_ptr<CRg40Device> m_pStand;
    std::unique_ptr<CHm21Device> m_pDevice;
};

// Written out in full with its lead-in FF FF and the two CRC bytes at the end, because the line
// tests below cut and damage it at known positions.
const Bytes kModelRequest = FromHex("FF FF 00 03 3F F9 00 00 98 3E");

TEST_F(Hm21DeviceTest, ModelAnswerCarriesTheModelInByte18) {
    Make();
    // The answer is 21 bytes: address, function and length, then 16 data bytes (hex 10) and two
    // CRC bytes. Index 18 is therefore the last data byte, and it holds 3 for an empty scenario.
    Bytes a = Ask(kModelRequest);
    EXPECT_EQ(Hex(a), Hex(AnswerOf("00 03 10 48 4D 32 31 01 02 00 00 00 00 00 00 00 00 00 03")));
    Make(R"({"model": 4, "address": 7})");
    a = Ask(Request("07 03 3F F9 00 00"));
    ASSERT_EQ(a.size(), 21u) << Hex(a);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[18], 4);
}

struct LineCase {
    const char* m_Name;
    std::vector<Bytes> m_Chunks;
    // The total over all chunks, not per chunk; damaged, foreign and unknown frames add nothing to
    // it.
    std::size_t m_nAnswers;
};

TEST_F(Hm21DeviceTest, FindsRequestsInNoisyAndBrokenInput) {
    Bytes model = kModelRequest;
    Bytes badCrc = model;
    // Index 9 is the last byte of the frame, so only the CRC is wrong and everything before it is
    // a proper request.
    badCrc[9] ^= 1;
    // Stops after the register, leaving the count and CRC out. The whole request that follows must
    // still be found and not be swallowed as the rest of this one.
    Bytes truncated(model.begin(), model.begin() + 6);
    Bytes otherAddress = Request("02 03 3F F9 00 00");
    Bytes half1(model.begin(), model.begin() + 3), half2(model.begin() + 3, model.end());
    // A write header that promises 200 data bytes that never come.
    Bytes promise = FromHex("FF FF 00 10 3F FF 00 00 C8 01 02");
    // The garbage ends in FF, directly before a request that begins with FF FF, so the search must
    // cope with three in a row. The "lead-in only" case makes it four.
    const LineCase cases[] = {
        {"garbage before", {FromHex("00 13 FF 7E FF"), model}, 1},
        {"split across reads", {half1, half2}, 1},
        {"bad CRC", {badCrc}, 0},
        {"bad CRC, then good", {badCrc, model}, 1},
        {"other address", {otherAddress}, 0},
        {"truncated, then whole", {truncated, model}, 1},
        {"long promise, then whole", {promise, model}, 1},
        {"two in one read",
         {[&] {
             Bytes two = model;
             two.insert(two.end(), model.begin(), model.end());
             return two;
         }()},
         2},
        {"unknown function", {Request("00 06 3F F9 00 00"), model}, 1},
        {"lead-in only", {FromHex("FF FF"), model}, 1},
    };
    for (const LineCase& c : cases) {
        // A new device for every case keeps bytes left over from a broken frame out of the next
        // one.
        Make();
        std::size_t n = 0;
        for (const Bytes& chunk : c.m_Chunks) {
            for (const Bytes& a : Feed(chunk)) {
                EXPECT_EQ(a[18], 3) << c.m_Name << ": " << Hex(a);
                ++n;
            }
        }
        EXPECT_EQ(n, c.m_nAnswers) << c.m_Name;
    }
}

TEST_F(Hm21DeviceTest, ServesTheEightSettingsBlocks) {
    Make(R"({"additionalInput": 1})");
    for (int i = 0; i < 8; ++i) {
        // Blocks are chosen by the numbers 1320 to 1327, sent low byte first: block 0 is 1320, hex
        // 0528, and goes out as 28 05.
        int v = 1320 + i;
        char sel[64];
        std::snprintf(sel, sizeof sel, "00 10 3F F7 00 02 02 %02X %02X", v & 0xFF, v >> 8);
        EXPECT_EQ(Hex(Ask(Request(sel))), Hex(kAck)) << "block " << i;
        Bytes a = Ask(Request("00 03 3F F8 00 80"));
        // Three header bytes, 128 data bytes and two CRC bytes.
        ASSERT_EQ(a.size(), 133u) << "block " << i;
        EXPECT_EQ(a[2], 0x80);
        for (int k = 0; k < 128; ++k) {
            int at = 128 * i + k;
            // The expected pattern is the byte's position times 7 plus 3, cut to 8 bits: position
            // 200 gives 1403, which leaves 123. Position 193, offset 65 in block 1, instead holds
            // the additionalInput value from the scenario.
            uint8_t expected = at == 193 ? 1 : static_cast<uint8_t>(at * 7 + 3);
            ASSERT_EQ(a[3 + k], expected) << "settings byte " << at;
        }
    }
    // Block 7 is selected by the data bytes 2F 05; 1328 is no block.
    EXPECT_EQ(Hex(Ask(Request("00 10 3F F7 00 02 02 2F 05"))), Hex(kAck));
    EXPECT_EQ(m_pDevice->SettingsBlock(), 7);
    // A refusal repeats the function with its high bit set, so 10 becomes 90, and then gives an
    // error code in place of data.
    EXPECT_EQ(Hex(Ask(Request("00 10 3F F7 00 02 02 30 05"))), Hex(AnswerOf("00 90 02")));
}

// The 15 property descriptors of the program's properties group.
const char* const kPropGroup =
    "00 10 3F FF 00 00 5A "
    "2C 00 00 40 07 00 2D 00 00 40 07 00 2E 00 00 40 07 00 2F 00 00 40 07 00 "
    "30 00 00 40 07 00 35 00 00 40 07 00 38 00 00 40 07 00 "
    "39 00 00 40 01 00 3B 00 00 40 01 00 3C 00 00 40 01 00 3D 00 00 40 01 00 "
    "42 00 00 40 01 00 46 00 00 40 01 00 45 00 00 40 01 00 4C 00 00 40 01 00";

TEST_F(Hm21DeviceTest, FixedPropertiesAnswerHas87DataBytes) {
    Make();
    EXPECT_EQ(Hex(Ask(Request("00 10 3F FD 00 01 02 06 00"))), Hex(kAck));
    EXPECT_EQ(Hex(Ask(Request(kPropGroup))), Hex(kAck));
    Bytes a = Ask(Request("00 03 3F FE 00 00"));
    // A descriptor's fifth byte is the size asked for, and each value is followed by two status
    // bytes. Seven units of 7 + 2 bytes make 63 and eight digit counts of 1 + 2 bytes make 24,
    // together 87.
    ASSERT_EQ(a.size(), 3u + 87u + 2u) << Hex(a);
    EXPECT_EQ(a[2], 87);
    Bytes units(a.begin() + 3, a.begin() + 3 + 63);
    EXPECT_EQ(Hex(units),
              "F8 43 00 00 00 00 00 C0 00 "   // °C
              "AC 33 2F E7 00 00 00 C0 00 "   // м3/ч
              "20 AC 33 00 00 00 00 C0 00 "   // blank м3
              "E2 00 00 00 00 00 00 C0 00 "   // т
              "AA A3 2F E1 AC 32 00 C0 00 "   // кг/см2
              "83 AA A0 AB 00 00 00 C0 00 "   // Гкал
              "E7 00 00 00 00 00 00 C0 00");  // ч
    // The digit records start after 3 header bytes and 63 bytes of units, which is index 66.
    Bytes digits(a.begin() + 66, a.begin() + 90);
    EXPECT_EQ(Hex(digits),
              "02 C0 00 02 C0 00 02 C0 00 02 C0 00 03 C0 00 02 C0 00 02 C0 00 03 C0 00");
}

TEST_F(Hm21DeviceTest, VariablePropertiesAndTheFormatProbe) {
    Make(R"({"propFormat": 1})");
    // The probe group answers with the format in answer byte 64.
    EXPECT_EQ(Hex(Ask(Request("00 10 3F FF 00 00 06 80 00 00 00 00 00"))), Hex(kAck));
    Bytes probe = Ask(Request("00 03 3F FE 00 00"));
    ASSERT_EQ(probe.size(), 69u) << Hex(probe);
    EXPECT_EQ(probe[64], 1);

    Ask(Request("00 10 3F FD 00 01 02 06 00"));
    Ask(Request(kPropGroup));
    Bytes a = Ask(Request("00 03 3F FE 00 00"));
    // Units: L, text, 2 status; then 8 digit records of 3 bytes.
    Bytes expected = FromHex(
        "02 00 F8 43 C0 00  04 00 AC 33 2F E7 C0 00  03 00 20 AC 33 C0 00  01 00 E2 C0 00 "
        "06 00 AA A3 2F E1 AC 32 C0 00  04 00 83 AA A0 AB C0 00  01 00 E7 C0 00");
    ASSERT_GE(a.size(), 3 + expected.size()) << Hex(a);
    EXPECT_EQ(Hex(Bytes(a.begin() + 3, a.begin() + 3 + static_cast<long>(expected.size()))),
              Hex(expected));
    // 49 bytes of units and 24 of digits give a length byte of 73, against 87 in the fixed form.
    EXPECT_EQ(a[2], expected.size() + 24);
}

TEST_F(Hm21DeviceTest, GroupAnswerHoldsTheFaultFlagsAndTheUnhandledType) {
    Make(R"({"active": ["t1.1", "V1.1", "НС.1", "НСв2.2", "DI"], "unhandledType": 44})");
    // The answer lists six descriptors of 6 bytes, hence hex 24 = 36: the five active types and,
    // last, the unhandled type 44, which appears as 2C.
    Bytes a = Ask(Request("00 03 3F FC 00 00"));
    EXPECT_EQ(Hex(a), Hex(AnswerOf("00 03 24 "
                                   "00 00 01 00 02 00 03 00 01 00 04 00 4D 00 01 00 02 00 "
                                   "50 00 01 00 02 00 51 00 01 00 04 00 2C 00 01 00 04 00")));
}

// Start of the verification mode on 17 March 2025 at 14 h, as the program sends it.
const char* const kStart = "00 10 3F F2 00 00 07 02 11 03 19 0E 00 00";
// The same day and hour as the start above, without the mode byte and the last two bytes. It picks
// the archive entry to read, and the final byte is the hour.
const char* const kDate = "00 10 3F FB 00 00 04 11 03 19 0E";

TEST_F(Hm21DeviceTest, ArchiveValuesFollowTheStandsResistanceMeasure) {
    Make(R"({"active": ["t1.1", "dt.1", "V1.1", "Qо.1", "G1.1", "DI"]})");
    // t1.1 (2 bytes), dt.1 (2), V1.1 (4), Qо.1 (4), G1.1 float, DI float.
    const char* group =
        "00 10 3F FF 00 00 24 00 00 01 00 02 00 0E 00 01 00 02 00 03 00 01 00 04 00 "
        "0C 00 01 00 04 00 13 00 01 00 04 00 51 00 01 00 04 00";
    // One setting of the resistance measure and the data bytes expected for it. Between the two
    // points only t1.1 and Qо.1 change.
    struct Point {
        uint8_t m_Measure;
        const char* m_Data;
    } points[] = {
        // 66.65, 2.00, 64.00, 1.830, 1.5f, 32.0f
        {4,
         "09 1A C0 00 C8 00 C0 00 00 19 00 00 C0 00 26 07 00 00 C0 00 "
         "00 00 C0 3F C0 00 00 00 00 42 C0 00"},
        // 106.46, 2.00, 64.00, 3.078
        {5,
         "96 29 C0 00 C8 00 C0 00 00 19 00 00 C0 00 06 0C 00 00 C0 00 "
         "00 00 C0 3F C0 00 00 00 00 42 C0 00"},
    };
    for (const Point& p : points) {
        Stand(0x64, p.m_Measure);
        EXPECT_EQ(Hex(Ask(Request(kStart))), Hex(kAck));
        EXPECT_TRUE(m_pDevice->InVerification());
        Ask(Request("00 10 3F FD 00 01 02 00 00"));
        Ask(Request(group));
        EXPECT_EQ(Hex(Ask(Request(kDate))), Hex(kAck));
        Bytes a = Ask(Request("00 03 3F FE 00 00"));
        EXPECT_EQ(Hex(a), Hex(AnswerOf(std::string("00 03 20 ") + p.m_Data)))
            << "resistance measure " << int(p.m_Measure);
        // The first data byte is the mode: 02 in the start request opens verification and 03 here
        // closes it, so the next point begins with a start of its own.
        Ask(Request("00 10 3F F2 00 00 07 03 11 03 19 0E 1E 05"));
        EXPECT_FALSE(m_pDevice->InVerification());
    }
}

TEST_F(Hm21DeviceTest, ArchiveReadsNeedAVerificationStartAtThatHour) {
    Make();
    // Before a start there is no entry for the date, and both the date write and the value read
    // are refused with code 03.
    EXPECT_EQ(Hex(Ask(Request(kDate))), Hex(AnswerOf("00 90 03")));
    EXPECT_EQ(Hex(Ask(Request("00 03 3F FE 00 00"))), Hex(AnswerOf("00 83 03")));
    Ask(Request(kStart));
    EXPECT_EQ(Hex(Ask(Request(kDate))), Hex(kAck));
    // Another hour of the same day has no archive entry.
    EXPECT_EQ(Hex(Ask(Request("00 10 3F FB 00 00 04 11 03 19 0F"))), Hex(AnswerOf("00 90 03")));
    // Unknown data type, unknown register, bad verification mode.
    EXPECT_EQ(Hex(Ask(Request("00 10 3F FD 00 01 02 07 00"))), Hex(AnswerOf("00 90 02")));
    EXPECT_EQ(Hex(Ask(Request("00 03 3F F3 00 00"))), Hex(AnswerOf("00 83 02")));
    EXPECT_EQ(Hex(Ask(Request("00 10 3F F2 00 00 07 05 11 03 19 0E 00 00"))),
              Hex(AnswerOf("00 90 06")));
}

TEST_F(Hm21DeviceTest, CurrentPressuresFollowTheCurrentMeasurePerOutput) {
    Make(R"({"model": 4})");
    Ask(Request("00 10 3F FD 00 01 02 04 00"));
    // P1.1, P2.1, P3 (2 bytes each, 2 digits)
    Ask(Request("00 10 3F FF 00 00 12 09 00 01 00 02 00 0A 00 01 00 02 00 52 00 01 00 02 00"));
    for (uint8_t reg : {0x60, 0x61, 0x62, 0x63}) {
        Stand(reg, 4);
    }
    EXPECT_EQ(Hex(Ask(Request("00 03 3F FE 00 00"))),
              Hex(AnswerOf("00 03 0C 64 00 C0 00 64 00 C0 00 64 00 C0 00")));
    Stand(0x61, 7);  // only output 1 (P2.1) moves to the second point
    // Neither the data type nor the group is sent again: the second read uses the stored choice
    // and takes the new stand setting. The changed pressure goes from 64 00, which is 1.00, to 40
    // 06, which is 1600 or 16.00.
    EXPECT_EQ(Hex(Ask(Request("00 03 3F FE 00 00"))),
              Hex(AnswerOf("00 03 0C 64 00 C0 00 40 06 C0 00 64 00 C0 00")));
}

TEST_F(Hm21DeviceTest, OverridesSetValueAndStatus) {
    Make(R"({"elements": {"t1.1": {"value": [-1.5, 0]}, "t2.1": {"status": "absent"},
             "ta": {"status": "fault", "code": 3}, "dt.1": {"status": "noValue"}},
             "active": ["t1.1", "t2.1", "dt.1", "ta"]})");
    Ask(Request(kStart));
    Ask(Request(kDate));
    // The group is sent after the date here and before it in the archive test above; the values
    // are put together at the read, so both orders work.
    Ask(
        Request("00 10 3F FF 00 00 18 00 00 01 00 02 00 01 00 01 00 02 00 0E 00 01 00 02 00 "
                "10 00 01 00 02 00"));
    // -1.50 is -150 as a 16-bit number; the fault and no-value statuses keep
    // their value; an inactive type answers as absent.
    EXPECT_EQ(Hex(Ask(Request("00 03 3F FE 00 00"))),
              Hex(AnswerOf("00 03 10 6A FF C0 00 00 00 04 00 C8 00 00 FF A5 19 40 03")));
    Ask(Request("00 10 3F FF 00 00 06 02 00 01 00 02 00"));  // t3.1: not active
    EXPECT_EQ(Hex(Ask(Request("00 03 3F FE 00 00"))), Hex(AnswerOf("00 03 04 00 00 04 00")));
}

}  // namespace
}  // namespace lumbra::test
