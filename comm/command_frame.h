#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumbra {

inline constexpr std::size_t kFrameSize = 1024;

// One request as it goes out on a serial line: the bytes from offset 0 and the
// number of them that are sent. A plain value, copied by value.
struct CommandFrame {
    uint8_t m_Data[kFrameSize] = {};
    uint32_t m_Length = 0;
};

// An ordered list of frames, sent in list order. Emptying keeps the storage,
// so a list that is refilled for every exchange allocates only while it grows.
class CommandArray {
  public:
    void RemoveAll() { m_Frames.clear(); }
    void Add(const CommandFrame& frame) { m_Frames.push_back(frame); }
    int GetSize() const { return static_cast<int>(m_Frames.size()); }
    const CommandFrame& GetAt(int i) const { return m_Frames[static_cast<std::size_t>(i)]; }
    CommandFrame& GetAt(int i) { return m_Frames[static_cast<std::size_t>(i)]; }
    const CommandFrame& operator[](int i) const { return GetAt(i); }

  private:
    std::vector<CommandFrame> m_Frames;
};

}  // namespace lumbra
