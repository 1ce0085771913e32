#pragma once

#include <atomic>
#include <cstdint>

// Events in the manner of the serial-port hand-over: a manual-reset event stays
// set until it is reset; an auto-reset event releases exactly one wait and
// clears itself. All events of the process share one mutex and one condition
// variable, which makes a wait for two events atomic without lock ordering; the
// program has only a handful of waiters at any moment, so the shared wake-up
// costs nothing measurable.
//
// Setting an event and returning from a wait that reports it order memory like
// a mutex release and acquire: what the setter wrote before Set() is visible to
// the waiter after the wait.

namespace lumbra {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult {
    kFirst,    // the first (or only) event was set
    kSecond,   // the second event was set and the first was not
    kTimeout,  // neither event was set within the time-out
};

class CEvent {
  public:
    enum class Reset { kManual, kAuto };

    explicit CEvent(Reset kind = Reset::kManual, bool bInitiallySet = false);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Both return 1: they cannot fail, and callers need not test them.
    int Set();
    int ResetEvent();

    // Whether the event is set now, without consuming an auto-reset event.
    bool IsSet() const;

  private:
    friend WaitResult WaitForOne(CEvent& event, uint32_t nTimeoutMs);
    friend WaitResult WaitForTwo(CEvent& first, CEvent& second, uint32_t nTimeoutMs);

    // Consumes the event when it is set: auto-reset events clear themselves.
    // Called with the shared mutex held.
    bool TakeLocked();

    Reset m_Kind;
    bool m_bSet;
};

// Blocks until the event is set or nTimeoutMs pass (kInfinite: no limit).
WaitResult WaitForOne(CEvent& event, uint32_t nTimeoutMs);

// Blocks until either event is set or nTimeoutMs pass. When both are set the
// first wins, and only the winner is consumed.
WaitResult WaitForTwo(CEvent& first, CEvent& second, uint32_t nTimeoutMs);

}  // namespace lumbra
