#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calculator/hm21_protocol.h"
#include "comm/com_port.h"
#include "platform/message_sink.h"
#include "tests/support/pty_peer.h"

// A protocol object over a closed port: answers are placed straight into the
// receive buffer, as the read thread leaves them, and every message shown is
// recorded.

namespace lumbra::test {

class ProtocolTest : public ::testing::Test {
  protected:
    ProtocolTest() : m_Scoped(m_Recorder) {
        m_Hm21.m_pPort = &m_Port;
        m_Hm21.m_NetAddress = 1;
        m_Hm21.SetGroupSettleMs(0);
    }

    // An answer with its CRC, as accepted by the port.
    void Receive(const Bytes& withoutCrc) { ReceiveRaw(WithCrc(withoutCrc)); }
    // Exactly these bytes, and a received length of nLength (default: their
    // number); the rest of the buffer is filled with nFill, so that a read
    // past the answer would show.
    void ReceiveRaw(const Bytes& bytes, long nLength = -1, uint8_t nFill = 0xA5) {
        std::memset(m_Port.m_RxBuffer, nFill, sizeof m_Port.m_RxBuffer);
        std::memcpy(m_Port.m_RxBuffer, bytes.data(), bytes.size());
        m_Port.m_RxLength = static_cast<uint32_t>(nLength < 0 ? bytes.size() : nLength);
    }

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
    CComPort m_Port;
    CHM21Protocol m_Hm21;
};

}  // namespace lumbra::test
