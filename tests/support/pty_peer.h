#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The far end of a real pseudo-terminal, for tests: the program under test
// opens the slave by its path, the test talks on the master. A spare slave
// descriptor is held open (never read) so that the master survives the
// program closing and reopening its side.

namespace lumbra::test {

using Bytes = std::vector<uint8_t>;

class CPtyPeer {
  public:
    CPtyPeer();
    ~CPtyPeer();
    CPtyPeer(const CPtyPeer&) = delete;
    CPtyPeer& operator=(const CPtyPeer&) = delete;

    const std::string& SlavePath() const { return m_SlavePath; }

    // Writes all bytes at once.
    void Write(const Bytes& bytes);
    // Reads what arrives until the line has been quiet for nQuietMs after the
    // first byte, or nWaitMs pass without any byte. Empty on time-out.
    Bytes Read(int nWaitMs, int nQuietMs = 30);
    // Reads exactly n bytes, or fewer when nWaitMs pass.
    Bytes ReadExactly(std::size_t n, int nWaitMs);
    // Closes the master: the far device vanishes.
    void CloseMaster();

  private:
    int m_Master = -1;
    int m_SpareSlave = -1;
    std::string m_SlavePath;
};

// "01 03 3F" style text for failure messages.
std::string Hex(const Bytes& bytes);
// A frame of the heat-calculator answer envelope: the bytes and their CRC.
Bytes WithCrc(Bytes bytes);

}  // namespace lumbra::test
