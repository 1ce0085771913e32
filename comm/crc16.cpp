/*
 * Computes a frame's checksum one bit at a time, writes it behind the frame's bytes and checks it
 * on a block.
 */
#include "comm/crc16.h"

namespace lumbra {

uint16_t Crc16(const uint8_t* pBytes, std::size_t nCount) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < nCount; ++i) {
        crc ^= pBytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

void PutCrc16(uint8_t* pFrame, std::size_t nFrom, std::size_t nTo) {
    // nFrom must not exceed nTo, or the unsigned difference wraps; the buffer must reach index nTo
    // + 1.
    uint16_t crc = Crc16(pFrame + nFrom, nTo - nFrom);
    pFrame[nTo] = static_cast<uint8_t>(crc & 0xFF);
    pFrame[nTo + 1] = static_cast<uint8_t>(crc >> 8);
}

bool HasGoodCrc16(const uint8_t* pBlock, std::size_t nCount) {
    if (nCount <= 2) {
        return false;
    }
    uint16_t got = static_cast<uint16_t>(pBlock[nCount - 2] | (pBlock[nCount - 1] << 8));
    return Crc16(pBlock, nCount - 2) == got;
}

}  // namespace lumbra
