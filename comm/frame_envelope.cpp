/*
 * Matches a calculator's answer to its request by function and address, once both are long enough
 * to index.
 */
#include "comm/frame_envelope.h"

namespace lumbra {

bool IsAnswerTo(const CommandFrame& request, const uint8_t* pBlock, std::size_t nLength) {
    if (request.m_Length <= kRequestFunctionAt || nLength < kAnswerFunctionAt + 1 + kCrcSize) {
        return false;
    }
    // An exception answer 0x83 is compared as function 0x03.
    const uint8_t function = pBlock[kAnswerFunctionAt] & static_cast<uint8_t>(~kExceptionBit);
    const uint8_t address = request.m_Data[kRequestAddressAt];
    return (address == kAnyAnswerAddress || pBlock[kAnswerAddressAt] == address) &&
           function == request.m_Data[kRequestFunctionAt];
}

}  // namespace lumbra
