#pragma once

#include <string>
#include <string_view>

// The file an export writes. The table goes to a fresh file beside the one
// named (same folder, so the rename stays on one file system), hidden as
// ".lumbra-export-" + 16 hex digits, which is flushed to disk and renamed
// over the name only when the table is complete. An export that fails
// removes the fresh file; one that is killed leaves it under its hidden name,
// never a part of a table under the name asked for.
//
// Paths are file-system paths (UTF-8 on Linux). No call shows a message:
// failures return 0 with a text naming the file and the system's reason.

namespace lumbra {

// Writes bytes whole to the open descriptor fd; 0 with errno's reason in
// nError when it cannot.
int WriteWhole(int fd, std::string_view bytes, int& nError);

class CExportFile {
  public:
    CExportFile() = default;
    ~CExportFile();
    CExportFile(const CExportFile&) = delete;
    CExportFile& operator=(const CExportFile&) = delete;

    // Creates the fresh file beside target (mode 0666 less the umask). A
    // target that is a folder, or a folder that takes no new file, fails
    // here, before any table is made.
    int Create(const std::string& target, std::string& error);
    // The fresh file, open for writing (for a writer that writes through a
    // descriptor), and its path (for one that opens the file by name).
    int Descriptor() const { return m_hFd; }
    const std::string& FreshPath() const { return m_Fresh; }
    // Writes bytes to the fresh file whole (the error names the target).
    int Write(std::string_view bytes, std::string& error);
    // Flushes the fresh file to disk and renames it over the target.
    int Commit(std::string& error);

  private:
    std::string m_Target;
    std::string m_Fresh;
    int m_hFd = -1;
};

}  // namespace lumbra
