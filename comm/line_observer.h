#pragma once

#include <cstddef>
#include <cstdint>

// What the port and the exchange tell an observer of the lines (the run
// recorder keeps a frame trace and the link counts from it): every frame
// written and every block read, and what the exchange made of each sending.
// The observer is optional; without one nothing is reported.

namespace lumbra {

enum class LineDirection : uint8_t {
    kTx,  // written by the program
    kRx,  // read by the program
};

// What came of one sending, as the exchange counts it.
enum class ExchangeEvent : uint8_t {
    kRepeat,    // a frame goes out again
    kNoAnswer,  // nothing within the answer time: an answer lost
    kBadBlock,  // a calculator block too short or with a wrong checksum
    kNegative,  // the stand's "N"
    kNotOurs,   // a calculator answer from another address or to another function
    kStop,      // the operator's stop ended the wait
};

class ILineObserver {
  public:
    virtual ~ILineObserver() = default;

    // Called on the port's write thread after a frame went out whole, and on
    // its read thread for every block read, also for one the exchange never
    // takes (a block that came while the previous one was still held, or one
    // thrown away before a repeat). nDevice is the device the port was opened
    // for (DeviceKind of the exchange). The bytes are valid for the call only.
    // Runs on the line's path: it must return at once, without waiting for
    // anything and without allocating.
    virtual void OnLineBytes(int nDevice, LineDirection direction, const uint8_t* pBytes,
                             std::size_t nCount) = 0;

    // Called on the exchange's thread, under the same rule.
    virtual void OnExchangeEvent(int nDevice, ExchangeEvent event) = 0;
};

}  // namespace lumbra
