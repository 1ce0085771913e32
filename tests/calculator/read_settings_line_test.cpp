// The settings read over a real pseudo-terminal, through the real port and
// exchange: the far end plays the calculator.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/port_map.h"
#include "protocol_fixture.h"

namespace lumbra::test {
namespace {

// The fixture maps this number to the pseudo-terminal and Select opens it, so both must use the
// same one.
constexpr int kPortNumber = 9;

// Selects the line and exchanges as the engine does, with its port and
// exchange loop.
class CLineEngine : public IHM21Engine {
  public:
    // Connects the exchange to the protocol at both ends: requests are taken from its command list
    // and answers go back to it for analysis. The short timeout keeps the test with the silent
    // calculator quick.
    CLineEngine(CComPort& port, CHM21Protocol& protocol) : m_Port(port), m_Protocol(protocol) {
        m_Exchange.SetSource(kDeviceHM21, &protocol.m_Commands);
        m_Exchange.SetAnswerAnalysis(&protocol);
        m_Exchange.SetAnswerTimeoutMs(300);
    }
    // The line is selected on the first conversation and then kept, since m_pCurPort stays set.
    // The conditions stop at the first failure, so nothing is exchanged when the build fails.
    int TalkToHM21(const std::function<int()>& build) override {
        if (m_Exchange.m_pCurPort == nullptr && !Select()) {
            return 0;
        }
        // Appending builders keep earlier frames, so the list is emptied here to hold just this
        // conversation's request.
        m_Protocol.m_Commands.RemoveAll();
        return build() != 0 && m_Exchange.GetCommandArray(kDeviceHM21) != 0 &&
                       m_Exchange.Exchange() != 0
                   ? 1
                   : 0;
    }
    void SetStatusText(std::string_view text) override { m_Status = text; }

    CComPort& m_Port;
    CHM21Protocol& m_Protocol;
    CExchange m_Exchange;
    int m_nSelections = 0;
    std::string m_Status;

  private:
    // The current port is set only after a successful open. After a failed one it stays null, and
    // the next conversation tries the selection again.
    bool Select() {
        ++m_nSelections;
        m_Port.Close();
        m_Port.SetPortNumber(kPortNumber);
        m_Port.SetBaudRate(9600);
        m_Port.SetRetryLimit(2);
        if (m_Port.Open() == kInvalidHandle) {
            return false;
        }
        m_Exchange.m_pCurPort = &m_Port;
        m_Exchange.m_DeviceKind = kDeviceHM21;
        // The analysis without arguments reads the receive buffer of this port.
        m_Protocol.m_pPort = &m_Port;
        return true;
    }
};

// Answers the first nBlocks blocks of the settings read, then falls silent.
// Returns the requests it saw.
std::vector<Bytes> PlayCalculator(CPtyPeer& peer, int nBlocks) {
    std::vector<Bytes> seen;
    for (int i = 0; i < nBlocks; ++i) {
        seen.push_back(peer.Read(3000));
        // The acknowledgement repeats the first six bytes of the select request, without its count
        // and data.
        peer.Write(WithCrc({0x01, 0x10, 0x3F, 0xF7, 0x00, 0x02}));
        seen.push_back(peer.Read(3000));
        Bytes answer = {0x01, 0x03, 0x80};
        for (int k = 0; k < 128; ++k) {
            // Within a block all 128 values differ, and the same position differs between blocks,
            // so shifted or swapped data shows up.
            answer.push_back(static_cast<uint8_t>(i ^ k));
        }
        peer.Write(WithCrc(answer));
    }
    return seen;
}

class ReadSettingsLineTest : public ProtocolTest {
  protected:
    // m_Hm21 belongs to the base class and m_Port is declared before m_Engine, so both exist when
    // the engine takes references to them.
    ReadSettingsLineTest() : m_Engine(m_Port, m_Hm21) {
        PortMap().SetDevicePath(kPortNumber, m_Peer.SlavePath());
    }
    ~ReadSettingsLineTest() override {
        // The port is closed before its mapping is dropped and before m_Peer, a member, is
        // destroyed.
        m_Port.Close();
        PortMap().Reset();
    }

    CPtyPeer m_Peer;
    CComPort m_Port;
    CLineEngine m_Engine;
};

TEST_F(ReadSettingsLineTest, ReadsAllBlocksFromTheLine) {
    std::vector<Bytes> seen;
    std::thread calculator([&] { seen = PlayCalculator(m_Peer, 8); });
    const int result = m_Hm21.ReadSettings(&m_Engine);
    // Joined before any ASSERT, which could return from the test and destroy a thread still
    // joinable, ending the program. The join also makes seen ready to read.
    calculator.join();
    ASSERT_EQ(result, 1) << ::testing::PrintToString(Texts());
    EXPECT_EQ(m_Engine.m_nSelections, 1);
    EXPECT_EQ(m_Engine.m_Status, "Получение настроек HM21"_w);
    ASSERT_EQ(seen.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint16_t block = static_cast<uint16_t>(1320 + i);
        EXPECT_EQ(Hex(seen[2 * i]), Hex(Request({0x01, 0x10, 0x3F, 0xF7, 0x00, 0x02, 0x02,
                                                 static_cast<uint8_t>(block & 0xFF),
                                                 static_cast<uint8_t>(block >> 8)})));
        EXPECT_EQ(Hex(seen[2 * i + 1]), Hex(Request({0x01, 0x03, 0x3F, 0xF8, 0x00, 0x80})));
        for (int k = 0; k < 128; ++k) {
            ASSERT_EQ(m_Hm21.m_Settings[i * 128 + k], static_cast<uint8_t>(i ^ k)) << k;
        }
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ReadSettingsLineTest, CalculatorFallingSilentFailsTheRead) {
    // Blocks 0 and 1 are served; the select request for block 2 gets no answer. m_SettingsBlock
    // therefore stays at 2, block 1 keeps its data (1 ^ 5 = 4 at offset 5) and block 2 remains
    // zero.
    std::thread calculator([&] { PlayCalculator(m_Peer, 2); });
    const int result = m_Hm21.ReadSettings(&m_Engine);
    calculator.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_Hm21.m_SettingsBlock, 2);
    EXPECT_EQ(m_Hm21.m_Settings[128 + 5], 1 ^ 5);
    EXPECT_EQ(m_Hm21.m_Settings[2 * 128 + 5], 0);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // Checks just the start of the message; what follows it is left open.
    EXPECT_EQ(texts[0].rfind("Прибор не отвечает!"_w, 0), 0u);
}

}  // namespace
}  // namespace lumbra::test
