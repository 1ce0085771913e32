#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/port_setup.h"
#include "platform/serial_devices.h"

// Follows the serial devices while someone looks at them: a thread of its
// own scans (ScanSerialDevices) at once and then every period, and hands
// each listing that differs from the one before to the callback, on that
// thread. The callback must only pass the listing on (post it to the window
// thread); it never runs after the watcher is destroyed.
//
// Why a rescan and not the kernel's hot-plug events: besides an adapter
// appearing or going, a row shows who holds a port and whether this user may
// open it, which no plug event tells; the scan reads /sys, /dev and /proc the
// same way lumbra-cli ports does, also where no device manager runs, and
// over a test's fake trees. A scan is cheap next to a second (the /proc walk
// is the longest part) and runs off the window thread.
//
// Destroying the watcher never waits for a scan that is under way: the
// thread finishes it on its own and ends without calling back.

namespace lumbra {

class CPortWatcher {
  public:
    using Callback = std::function<void(std::vector<SerialDeviceInfo>)>;

    CPortWatcher(std::vector<MappedPort> map, SerialScanRoots roots, int nPeriodMs,
                 Callback callback);
    ~CPortWatcher();
    CPortWatcher(const CPortWatcher&) = delete;
    CPortWatcher& operator=(const CPortWatcher&) = delete;

    // Scans now, without waiting out the period.
    void Rescan();

  private:
    struct State;
    static void Watch(const std::shared_ptr<State>& pState);

    std::shared_ptr<State> m_pState;
};

}  // namespace lumbra
