#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/command_frame.h"

// The heat calculator's frame envelope, in requests and in answers.
//
//   request:  FF FF, address, function, register (2), quantity (2),
//             [byte count, data] for a write, CRC of all after FF FF
//   answer:   address, function (bit 7 set: exception), byte count or
//             exception code, data, CRC of all before it
//
// The CRC goes low byte first. The stand's frames have no envelope.

namespace lumbra {

inline constexpr std::size_t kCrcSize = 2;

// Requests.
inline constexpr std::size_t kRequestLeadIn = 2;  // FF FF, not covered by the CRC
inline constexpr std::size_t kRequestAddressAt = 2;
inline constexpr std::size_t kRequestFunctionAt = 3;

// Answers.
inline constexpr std::size_t kAnswerAddressAt = 0;
inline constexpr std::size_t kAnswerFunctionAt = 1;
inline constexpr std::size_t kAnswerCountAt = 2;  // the byte count, or the exception code
inline constexpr std::size_t kAnswerDataStart = 3;
inline constexpr uint8_t kExceptionBit = 0x80;
// A request to this address accepts an answer from any address.
inline constexpr uint8_t kAnyAnswerAddress = 0;

// Whether a block that passed the checksum test (nLength bytes, CRC
// included) answers the request: the same function, the exception bit aside,
// and the same address. A request to address 0 (the address the program
// starts with) takes an answer from any address: a calculator that is asked
// at 0 may well answer with the address it was set to, and refusing that
// would end a working link with "no answer". A block too short to carry the
// address and the function does not answer.
bool IsAnswerTo(const CommandFrame& request, const uint8_t* pBlock, std::size_t nLength);

}  // namespace lumbra
