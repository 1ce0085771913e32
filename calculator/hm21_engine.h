#pragma once

#include <functional>
#include <string_view>

// What the settings read of the heat-calculator protocol needs from the
// verification engine: one conversation with the calculator, and the status
// field to show its progress.

namespace lumbra {

class IHM21Engine {
  public:
    virtual ~IHM21Engine() = default;
    // One conversation with the calculator: selects its line, empties the
    // protocol's list, builds the request with build() (1, or 0 after its
    // message), copies the list into the exchange list and exchanges it.
    // 1 when the request was built and its answer accepted; 0 after the
    // failure's own message.
    virtual int TalkToHM21(const std::function<int()>& build) = 0;
    // The status field of the control pane.
    virtual void SetStatusText(std::string_view text) = 0;
};

}  // namespace lumbra
