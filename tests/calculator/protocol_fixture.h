#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "calculator/hm21_protocol.h"
#include "platform/message_sink.h"
#include "tests/support/pty_peer.h"

// A protocol object and the answer block it is given: answers are byte
// arrays handed straight to the analysis, and every message shown is
// recorded.

namespace lumbra::test {

// The request as sent: lead-in, then the body and its CRC. The CRC comes from
// the test support's own implementation, not from the code under test.
inline Bytes Request(const Bytes& body) {
    Bytes frame = {0xFF, 0xFF};
    const Bytes tail = WithCrc(body);
    frame.insert(frame.end(), tail.begin(), tail.end());
    return frame;
}

// A received block in a buffer of the port's size whose bytes beyond the
// block are nFill, so that a read past the block would show.
class CReceivedBlock {
  public:
    void Set(const Bytes& bytes, std::size_t nReceived, uint8_t nFill) {
        m_Buffer.assign(std::max<std::size_t>(kFrameSize, bytes.size()), nFill);
        std::copy(bytes.begin(), bytes.end(), m_Buffer.begin());
        m_nReceived = std::min(nReceived, m_Buffer.size());
    }
    std::span<const uint8_t> Span() const { return {m_Buffer.data(), m_nReceived}; }

  private:
    std::vector<uint8_t> m_Buffer;
    std::size_t m_nReceived = 0;
};

class ProtocolTest : public ::testing::Test {
  protected:
    ProtocolTest() : m_Scoped(m_Recorder) {
        m_Hm21.m_NetAddress = 1;
        m_Hm21.SetGroupSettleMs(0);
    }

    // An answer with its CRC, as the port accepts it.
    void Receive(const Bytes& withoutCrc) {
        const Bytes block = WithCrc(withoutCrc);
        m_Block.Set(block, block.size(), 0xA5);
    }
    // The analysis of the block last received.
    int Analyse() { return m_Hm21.AnalizeHM21Answer(m_Block.Span()); }

    std::vector<std::string> Texts() const { return m_Recorder.Texts(); }
    std::vector<Message> Messages() const { return m_Recorder.Messages(); }

    static Bytes FrameBytes(const CommandFrame& frame) {
        return Bytes(frame.m_Data, frame.m_Data + frame.m_Length);
    }
    Bytes LastFrame() const {
        const int n = m_Hm21.m_Commands.GetSize();
        return n == 0 ? Bytes{} : FrameBytes(m_Hm21.m_Commands.GetAt(n - 1));
    }

    CMessageRecorder m_Recorder;
    CScopedMessageSink m_Scoped;
    CReceivedBlock m_Block;
    CHM21Protocol m_Hm21;
};

}  // namespace lumbra::test
