/*
 * Computes the checksum bit by bit without a table, so the result depends on byte order and an
 * empty input returns 0xFFFF.
 */
#include "sim/sim_crc.h"

namespace lumbra {

uint16_t SimCrc16(const uint8_t* pData, std::size_t nCount) {
    uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < nCount; ++i) {
        reg = static_cast<uint16_t>(reg ^ pData[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit must be read before the shift discards it.
            bool bLow = (reg & 1) != 0;
            reg = static_cast<uint16_t>(reg >> 1);
            if (bLow) {
                reg = static_cast<uint16_t>(reg ^ 0xA001);
            }
        }
    }
    return reg;
}

}  // namespace lumbra
