#pragma once

#include <cstdint>

// The calculator's additional input measures either the pressure "P3" or the
// volume "DI"; one byte of its 1024 settings bytes says which. The tolerance
// check and the protocol both decide by it, so it lives here, below both.

namespace lumbra {

inline constexpr int kAdditionalInputByte = 193;
inline constexpr uint8_t kAdditionalInputP3 = 1;
inline constexpr uint8_t kAdditionalInputDI = 2;

}  // namespace lumbra
