#pragma once

#include <string>
#include <vector>

#include "comm/command_frame.h"
#include "tests/support/pty_peer.h"

// Frames of a CommandArray as byte lists, and the check that the rest of each
// 1024-byte buffer stayed zero, for the stand tests.

namespace lumbra::test {

inline std::vector<Bytes> FramesOf(const CommandArray& commands) {
    std::vector<Bytes> frames;
    for (int i = 0; i < commands.GetSize(); ++i) {
        const CommandFrame& f = commands.GetAt(i);
        frames.emplace_back(f.m_Data, f.m_Data + f.m_Length);
    }
    return frames;
}

inline std::string HexFrames(const std::vector<Bytes>& frames) {
    std::string text;
    for (const Bytes& f : frames) {
        text += "[" + Hex(f) + "] ";
    }
    return text;
}

inline bool TailsAreZero(const CommandArray& commands) {
    for (int i = 0; i < commands.GetSize(); ++i) {
        const CommandFrame& f = commands.GetAt(i);
        for (std::size_t k = f.m_Length; k < kFrameSize; ++k) {
            if (f.m_Data[k] != 0) {
                return false;
            }
        }
    }
    return true;
}

// "W" reg value CR LF, written out independently of the builder.
inline Bytes W(uint8_t reg, uint8_t value) {
    return {0x57, reg, value, 0x0D, 0x0A};
}
inline const Bytes kPulseSetup = {0x50, 0x01, 0x0D, 0x0A};
inline const Bytes kStartPulses = {0x43, 0x01, 0x0D, 0x0A};

}  // namespace lumbra::test
