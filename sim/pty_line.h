#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One simulated serial line: the master side of a pseudo-terminal, which the
// simulator reads and writes, and the slave path, which the program opens as
// its serial device. A spare slave descriptor stays open for the life of the
// line (never read), so the master does not hang up when the program closes
// its side and opens it again at every device switch.

namespace lumbra {

class CPtyLine {
  public:
    CPtyLine() = default;
    ~CPtyLine();
    CPtyLine(const CPtyLine&) = delete;
    CPtyLine& operator=(const CPtyLine&) = delete;

    // Opens the pair and sets it raw. 1 on success; 0 with the reason.
    int Open(std::string& errorText);
    // Makes (or replaces) a symbolic link to the slave path. 1 or 0 with the
    // reason; a file in the way that is not a symbolic link is left alone.
    int Link(const std::string& linkPath, std::string& errorText);
    void Close();

    const std::string& SlavePath() const { return m_SlavePath; }
    int MasterFd() const { return m_Master; }

  private:
    int m_Master = -1;
    int m_SpareSlave = -1;
    std::string m_SlavePath;
    std::string m_LinkPath;
};

}  // namespace lumbra
