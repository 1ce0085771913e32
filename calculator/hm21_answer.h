#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/frame_envelope.h"

// An answer of the heat calculator as the analysis reads it: the block that
// was received, up to its CRC.
//
// Answers come from a device and are not trusted: nothing is read past the
// bytes received (the trailing CRC excluded), whatever byte count or length
// field the answer claims. A byte the block lacks reads as zero, as the
// cleared receive buffer would give it.

namespace lumbra {

class AnswerBlock {
  public:
    // The block as received, its CRC included.
    explicit AnswerBlock(std::span<const uint8_t> received)
        : m_Bytes(received.first(received.size() > kCrcSize ? received.size() - kCrcSize : 0)) {}

    // The bytes before the CRC.
    std::size_t Length() const { return m_Bytes.size(); }
    uint8_t Byte(std::size_t i) const { return i < m_Bytes.size() ? m_Bytes[i] : 0; }
    bool IsException() const { return (Byte(kAnswerFunctionAt) & kExceptionBit) != 0; }
    // The byte count of the data section, or the exception code.
    uint8_t Count() const { return Byte(kAnswerCountAt); }
    // Whether the block carries n data bytes after the data start.
    bool Carries(std::size_t n) const { return kAnswerDataStart + n <= Length(); }
    // The data bytes it carries, at most n.
    std::span<const uint8_t> Data(std::size_t n) const {
        const std::size_t have = Length() > kAnswerDataStart ? Length() - kAnswerDataStart : 0;
        return m_Bytes.subspan(std::min(kAnswerDataStart, Length()), std::min(n, have));
    }

  private:
    std::span<const uint8_t> m_Bytes;
};

}  // namespace lumbra
