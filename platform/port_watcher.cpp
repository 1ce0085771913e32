/*
 * Runs the device scan on a detached thread and reports changes through a callback. The watcher
 * and its thread share ownership of one State, so the thread can finish a scan after the watcher
 * is gone. The destructor and Rescan() only set a flag under the mutex and wake the thread.
 */
#include "platform/port_watcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumbra {

struct CPortWatcher::State {
    std::vector<MappedPort> m_Map;
    SerialScanRoots m_Roots;
    std::chrono::milliseconds m_Period;
    // Called with m_Mutex held, so it must neither call Rescan() nor destroy the watcher: both
    // take the same mutex.
    Callback m_Callback;

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bStopped = false;
    bool m_bRescan = false;
};

void CPortWatcher::Watch(const std::shared_ptr<State>& pState) {
    auto& s = *pState;
    std::vector<SerialDeviceInfo> last;
    bool bFirst = true;
    for (;;) {
        // Scanned without the lock, so the destructor and Rescan() need not wait for it.
        std::vector<SerialDeviceInfo> now = ScanSerialDevices(s.m_Map, s.m_Roots);
        std::unique_lock<std::mutex> lock(s.m_Mutex);
        if (s.m_bStopped) {
            return;
        }
        // bFirst gets an empty first listing reported, though it equals the empty last.
        if (bFirst || now != last) {
            // Under the lock: a destructor that takes it after this knows that
            // no call is under way or to come.
            s.m_Callback(now);
            last = std::move(now);
            bFirst = false;
        }
        // The predicate reads the flags before sleeping, so a Rescan() made during the scan is not
        // lost.
        s.m_Wake.wait_for(lock, s.m_Period, [&s] { return s.m_bStopped || s.m_bRescan; });
        if (s.m_bStopped) {
            return;
        }
        s.m_bRescan = false;
    }
}

CPortWatcher::CPortWatcher(std::vector<MappedPort> map, SerialScanRoots roots, int nPeriodMs,
                           Callback callback)
    : m_pState(std::make_shared<State>()) {
    m_pState->m_Map = std::move(map);
    m_pState->m_Roots = std::move(roots);
    m_pState->m_Period = std::chrono::milliseconds(nPeriodMs);
    m_pState->m_Callback = std::move(callback);
    // Started last, because the thread reads the fields above without locking.
    std::thread([pState = m_pState] { Watch(pState); }).detach();
}

CPortWatcher::~CPortWatcher() {
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        m_pState->m_bStopped = true;
        // What the callback holds goes here, on the owner's thread.
        m_pState->m_Callback = nullptr;
    }
    m_pState->m_Wake.notify_all();
}

void CPortWatcher::Rescan() {
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        m_pState->m_bRescan = true;
    }
    m_pState->m_Wake.notify_all();
}

}  // namespace lumbra
