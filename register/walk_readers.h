#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "register/archive_walk.h"

// The readers of a walk: threads that read the listed files ahead of the one
// thread that writes them into the register, each file once, and hand them
// over in the order of the list. At most kWalkAhead files are read and not
// yet taken, so that the readers' memory stays bounded however slow the
// writer is. With one reader no thread is started: Next reads the file
// itself.

namespace lumbra {

inline constexpr std::size_t kWalkAhead = 256;

class CWalkReaders {
  public:
    CWalkReaders(const std::vector<WalkedFile>& files, const std::string& archive, int nReaders);
    // Stops the readers (a writer that gave up before the end) and waits for
    // them.
    ~CWalkReaders();
    CWalkReaders(const CWalkReaders&) = delete;
    CWalkReaders& operator=(const CWalkReaders&) = delete;

    // The reading of the next file of the list, waiting for it if need be;
    // called once for each file, in the list's order.
    WalkedRead Next();

  private:
    void Read();

    // The list must stay as it is while the readers run (until the
    // destructor has joined them); they read its length once.
    const std::vector<WalkedFile>& m_Files;
    const std::size_t m_nFiles;
    const std::string& m_Archive;
    std::mutex m_Mutex;
    std::condition_variable m_Ready;                 // a file was read
    std::condition_variable m_Room;                  // the writer took one: another may be read
    std::vector<std::optional<WalkedRead>> m_Ahead;  // file i at i % kWalkAhead
    std::size_t m_nClaimed = 0;                      // files a reader took up
    std::size_t m_nTaken = 0;                        // files the writer took
    bool m_bStop = false;
    std::vector<std::thread> m_Threads;
};

}  // namespace lumbra
