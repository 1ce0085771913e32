/*
 * Tests ReadSettings without a port, with a scripted engine in place of the line. ReadSettings
 * hands the engine one builder per conversation; the engine runs it, records the frames and feeds
 * the next scripted answer to the protocol's analysis, which fills m_Settings. Answers are matched
 * to requests by position alone, so a script must alternate the acknowledgement of a block
 * selection with the data of that block.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "protocol_fixture.h"

namespace lumbra::test {
namespace {

// The engine side of the settings read, answering from a script: each
// conversation builds its request into the protocol's list and hands the next
// scripted answer to the analysis, as the exchange loop does.
class CScriptedEngine : public IHM21Engine {
  public:
    explicit CScriptedEngine(CHM21Protocol& protocol) : m_Protocol(protocol) {}

    int TalkToHM21(const std::function<int()>& build) override {
        if (!m_bSelectWorks) {
            return 0;  // the line's own message is not ours to test
        }
        ++m_nTalks;
        m_Protocol.m_Commands.RemoveAll();
        if (build() == 0) {
            return 0;
        }
        for (int i = 0; i < m_Protocol.m_Commands.GetSize(); ++i) {
            const CommandFrame& f = m_Protocol.m_Commands.GetAt(i);
            // Recorded before an answer is looked for, so a request that stays unanswered is still
            // counted in m_Frames.
            m_Frames.emplace_back(f.m_Data, f.m_Data + f.m_Length);
            if (m_Answers.empty()) {
                return 0;  // no answer: the exchange's own message is not ours to test
            }
            const Bytes answer = WithCrc(m_Answers.front());
            m_Answers.pop_front();
            // Noted while the conversation runs, because ReadSettings sets m_pEngine back to null
            // before it returns.
            m_EngineSeen.push_back(m_Protocol.m_pEngine);
            if (m_Protocol.AnalizeHM21Answer(answer) == 0) {
                return 0;
            }
        }
        return 1;
    }
    void SetStatusText(std::string_view text) override { m_Status.emplace_back(text); }

    CHM21Protocol& m_Protocol;
    bool m_bSelectWorks = true;
    int m_nTalks = 0;
    std::deque<Bytes> m_Answers;
    std::vector<Bytes> m_Frames;
    std::vector<std::string> m_Status;
    std::vector<IHM21Engine*> m_EngineSeen;
};

// The upper half of each byte names the block and the lower half the position modulo 16: byte 5 of
// block 2 is 2 * 16 + 5 = 37. The largest value is 7 * 16 + 15 = 127, so nothing wraps.
Bytes BlockAnswer(int block) {
    Bytes a = {0x01, 0x03, 0x80};
    for (int i = 0; i < 128; ++i) {
        a.push_back(static_cast<uint8_t>(block * 16 + i % 16));
    }
    return a;
}

class ReadSettingsTest : public ProtocolTest {
  protected:
    ReadSettingsTest() : m_Engine(m_Hm21) {}

    // Puts two answers per block in the queue: the acknowledgement of block i at index 2 * i and
    // its data at 2 * i + 1. Tests that cut or replace answers rely on these positions.
    void ScriptAllBlocks() {
        for (int i = 0; i < 8; ++i) {
            m_Engine.m_Answers.push_back({0x01, 0x10, 0x3F, 0xF7, 0x00, 0x02});
            m_Engine.m_Answers.push_back(BlockAnswer(i));
        }
    }

    CScriptedEngine m_Engine;
};

TEST_F(ReadSettingsTest, ReadsTheEightBlocksInTurn) {
    std::memset(m_Hm21.m_Settings, 0x77, sizeof m_Hm21.m_Settings);
    ScriptAllBlocks();
    ASSERT_EQ(m_Hm21.ReadSettings(&m_Engine), 1) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(m_Engine.m_Status, std::vector<std::string>{"Получение настроек HM21"_w});
    EXPECT_EQ(m_Engine.m_nTalks, 16);  // each request alone in its conversation
    ASSERT_EQ(m_Engine.m_Frames.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Blocks are numbered from 1320 on the line and from 0 in m_Settings, where block i starts
        // at i * 128.
        const uint16_t block = static_cast<uint16_t>(1320 + i);
        Bytes select = {0xFF, 0xFF};
        Bytes body =
            WithCrc({0x01, 0x10, 0x3F, 0xF7, 0x00, 0x02, 0x02, static_cast<uint8_t>(block & 0xFF),
                     static_cast<uint8_t>(block >> 8)});
        select.insert(select.end(), body.begin(), body.end());
        EXPECT_EQ(Hex(m_Engine.m_Frames[2 * i]), Hex(select));
        EXPECT_EQ(Hex(m_Engine.m_Frames[2 * i + 1]),
                  "FF FF " + Hex(WithCrc({0x01, 0x03, 0x3F, 0xF8, 0x00, 0x80})));
        for (int k = 0; k < 128; ++k) {
            ASSERT_EQ(m_Hm21.m_Settings[i * 128 + k], static_cast<uint8_t>(i * 16 + k % 16)) << k;
        }
    }
    for (IHM21Engine* p : m_Engine.m_EngineSeen) {
        EXPECT_EQ(p, &m_Engine);
    }
    EXPECT_EQ(m_Hm21.m_pEngine, nullptr);
    // The index of the last block requested remains after the read; on a failure it tells which
    // block was being read.
    EXPECT_EQ(m_Hm21.m_SettingsBlock, 7);
}

// When the first conversation fails, no frame is built, and m_pEngine must be cleared on this path
// too.
TEST_F(ReadSettingsTest, DeviceThatCannotBeSelectedEndsTheRead) {
    m_Engine.m_bSelectWorks = false;
    EXPECT_EQ(m_Hm21.ReadSettings(&m_Engine), 0);
    EXPECT_TRUE(m_Engine.m_Frames.empty());
    EXPECT_EQ(m_Hm21.m_pEngine, nullptr);
}

TEST_F(ReadSettingsTest, FirstFailedExchangeEndsTheReadWithEarlierBlocksKept) {
    ScriptAllBlocks();
    // Seven answers remain: three complete blocks and the acknowledgement of block 3. The read
    // request for block 3 is thus the eighth frame and the first without an answer.
    m_Engine.m_Answers.resize(2 * 3 + 1);  // block 3's read gets no answer
    // Filled with a non-zero value so that the zeros found from byte 384 on can only come from the
    // clearing inside ReadSettings.
    std::memset(m_Hm21.m_Settings, 0x77, sizeof m_Hm21.m_Settings);
    EXPECT_EQ(m_Hm21.ReadSettings(&m_Engine), 0);
    EXPECT_EQ(m_Engine.m_Frames.size(), 8u);
    EXPECT_EQ(m_Hm21.m_SettingsBlock, 3);
    EXPECT_EQ(m_Hm21.m_Settings[2 * 128 + 5], 2 * 16 + 5);
    for (int k = 3 * 128; k < 1024; ++k) {
        ASSERT_EQ(m_Hm21.m_Settings[k], 0) << k;  // cleared at the start, never filled
    }
    EXPECT_EQ(m_Hm21.m_pEngine, nullptr);
}

TEST_F(ReadSettingsTest, ShortBlockAnswerFillsTheRestWithZeros) {
    ScriptAllBlocks();
    // Index 1 is the data of block 0. The answer still announces 0x80 bytes but carries two, and
    // the settings analysis accepts it instead of refusing.
    m_Engine.m_Answers[1] = {0x01, 0x03, 0x80, 0x10, 0x20};  // only 2 bytes of block 0
    ASSERT_EQ(m_Hm21.ReadSettings(&m_Engine), 1);
    EXPECT_EQ(m_Hm21.m_Settings[0], 0x10);
    EXPECT_EQ(m_Hm21.m_Settings[1], 0x20);
    for (int k = 2; k < 128; ++k) {
        ASSERT_EQ(m_Hm21.m_Settings[k], 0) << k;
    }
    // The first byte of block 1 is 1 * 16 + 0 and still stands at offset 128: a short block does
    // not move the ones after it.
    EXPECT_EQ(m_Hm21.m_Settings[128], 16);
}

// A null engine is refused with a single message and the result 0.
TEST_F(ReadSettingsTest, NoEngineIsAnInternalFault) {
    EXPECT_EQ(m_Hm21.ReadSettings(nullptr), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Ошибка выполнения ReadSettings()!"_w});
}

}  // namespace
}  // namespace lumbra::test
