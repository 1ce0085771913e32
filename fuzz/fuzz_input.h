#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What every fuzz target shares: a reader that takes the fuzzer's bytes front
// to back (reading past the end gives zeros and an empty rest, never an
// error), and the check that stops the process on a broken rule, so that the
// fuzzer keeps the input and the replay test fails.

namespace lumbra::fuzz {

class CInput {
  public:
    CInput(const uint8_t* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    bool AtEnd() const { return m_nPos >= m_nSize; }
    std::size_t Left() const { return m_nSize - m_nPos; }

    uint8_t Byte() { return AtEnd() ? 0 : m_pData[m_nPos++]; }
    uint16_t Word() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    // Up to n bytes, fewer at the end of the input.
    std::string_view Take(std::size_t n) {
        if (n > Left()) {
            n = Left();
        }
        std::string_view taken(reinterpret_cast<const char*>(m_pData) + m_nPos, n);
        m_nPos += n;
        return taken;
    }
    std::string_view Rest() { return Take(Left()); }

  private:
    const uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
};

[[noreturn]] inline void Broken(const char* pRule, const char* pFile, int nLine) {
    std::fprintf(stderr, "%s:%d: rule broken: %s\n", pFile, nLine, pRule);
    std::abort();
}

}  // namespace lumbra::fuzz

// A rule that holds for every input; a broken one aborts with its text.
#define FUZZ_CHECK(rule) ((rule) ? (void)0 : ::lumbra::fuzz::Broken(#rule, __FILE__, __LINE__))
