#pragma once

#include <cstddef>
#include <cstdint>

namespace lumbra {

// CRC-16 as the calculator computes it (reflected polynomial 0xA001, start
// 0xFFFF, no final XOR). The simulator keeps its own copy on purpose: a
// misunderstanding of the check must not be shared with the program.
uint16_t SimCrc16(const uint8_t* pData, std::size_t nCount);

}  // namespace lumbra
