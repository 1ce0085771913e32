#pragma once

#include <chrono>

namespace lumbra {

// Milliseconds on the steady clock since t0.
inline double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace lumbra
