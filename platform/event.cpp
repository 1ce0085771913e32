#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumbra {
namespace {

std::mutex& SharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& SharedCondition() {
    static std::condition_variable condition;
    return condition;
}

// Waits on the shared condition until pred() holds or the time-out passes;
// returns pred()'s last value.
template <typename Pred>
bool WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t nTimeoutMs, Pred pred) {
    if (nTimeoutMs == kInfinite) {
        SharedCondition().wait(lock, pred);
        return true;
    }
    return SharedCondition().wait_for(lock, std::chrono::milliseconds(nTimeoutMs), pred);
}

}  // namespace

CEvent::CEvent(Reset kind, bool bInitiallySet) : m_Kind(kind), m_bSet(bInitiallySet) {}

int CEvent::Set() {
    // Notified under the lock, so that whoever takes the lock next is ordered
    // after all of Set: a port thread that was let go may set its last event
    // after everyone else has stopped looking.
    std::lock_guard<std::mutex> lock(SharedMutex());
    m_bSet = true;
    SharedCondition().notify_all();
    return 1;
}

int CEvent::ResetEvent() {
    std::lock_guard<std::mutex> lock(SharedMutex());
    m_bSet = false;
    return 1;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(SharedMutex());
    return m_bSet;
}

bool CEvent::TakeLocked() {
    if (!m_bSet) {
        return false;
    }
    if (m_Kind == Reset::kAuto) {
        m_bSet = false;
    }
    return true;
}

WaitResult WaitForOne(CEvent& event, uint32_t nTimeoutMs) {
    std::unique_lock<std::mutex> lock(SharedMutex());
    bool bSet = WaitLocked(lock, nTimeoutMs, [&] { return event.m_bSet; });
    return bSet && event.TakeLocked() ? WaitResult::kFirst : WaitResult::kTimeout;
}

WaitResult WaitForTwo(CEvent& first, CEvent& second, uint32_t nTimeoutMs) {
    std::unique_lock<std::mutex> lock(SharedMutex());
    WaitLocked(lock, nTimeoutMs, [&] { return first.m_bSet || second.m_bSet; });
    if (first.TakeLocked()) {
        return WaitResult::kFirst;
    }
    if (second.TakeLocked()) {
        return WaitResult::kSecond;
    }
    return WaitResult::kTimeout;
}

}  // namespace lumbra
