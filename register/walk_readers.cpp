/*
 * Runs a bounded ring of finished readings between several reader threads and one consumer. Each
 * reader claims the next index under the mutex, reads that file with the mutex released and stores
 * the result in its slot. Next waits for the slot at the taken count, which restores the list's
 * order.
 */
#include "register/walk_readers.h"

namespace lumbra {

CWalkReaders::CWalkReaders(const std::vector<WalkedFile>& files, const std::string& archive,
                           int nReaders)
    : m_Files(files), m_nFiles(files.size()), m_Archive(archive) {
    if (nReaders <= 1 || files.size() <= 1) {
        return;
    }
    m_Ahead.resize(kWalkAhead);
    for (int i = 0; i < nReaders; ++i) {
        m_Threads.emplace_back([this] { Read(); });
    }
}

CWalkReaders::~CWalkReaders() {
    {
        // Set under the mutex, so that a reader between its test and its wait cannot miss the
        // wake-up.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Room.notify_all();
    for (std::thread& thread : m_Threads) {
        thread.join();
    }
}

void CWalkReaders::Read() {
    for (;;) {
        std::size_t nFile = 0;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Room.wait(lock, [this] {
                return m_bStop || m_nClaimed >= m_nFiles || m_nClaimed < m_nTaken + kWalkAhead;
            });
            if (m_bStop || m_nClaimed >= m_nFiles) {
                return;
            }
            nFile = m_nClaimed++;
        }
        WalkedRead read = ReadWalkedFile(m_Files[nFile], m_Archive);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // The slot is empty by now: file 256 shares slot 0 with file 0, and is claimed only
            // once file 0 was taken.
            m_Ahead[nFile % kWalkAhead] = std::move(read);
        }
        m_Ready.notify_one();
    }
}

WalkedRead CWalkReaders::Next() {
    if (m_Threads.empty()) {
        return ReadWalkedFile(m_Files[m_nTaken++], m_Archive);
    }
    std::optional<WalkedRead>* pSlot = nullptr;
    WalkedRead read;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        pSlot = &m_Ahead[m_nTaken % kWalkAhead];
        m_Ready.wait(lock, [pSlot] { return pSlot->has_value(); });
        read = std::move(**pSlot);
        pSlot->reset();
        ++m_nTaken;
    }
    m_Room.notify_one();
    return read;
}

}  // namespace lumbra
