#pragma once

#include <cstddef>
#include <cstdint>

namespace lumbra {

// CRC-16/MODBUS: start 0xFFFF, reflected polynomial 0xA001, no final XOR.
// Written into frames low byte first. Crc16("123456789", 9) == 0x4B37.
uint16_t Crc16(const uint8_t* pBytes, std::size_t nCount);

// Appends the CRC of pFrame[nFrom, nTo) at pFrame[nTo], low byte first.
void PutCrc16(uint8_t* pFrame, std::size_t nFrom, std::size_t nTo);

// Whether the last two of nCount bytes are the CRC of the bytes before them,
// low byte first. Blocks of two bytes or fewer never are.
bool HasGoodCrc16(const uint8_t* pBlock, std::size_t nCount);

}  // namespace lumbra
