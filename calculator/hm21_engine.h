#pragma once

#include <string>
#include <string_view>

// What the settings read of the heat-calculator protocol needs from the
// verification engine: select the calculator's line, copy the protocol's
// frames into the exchange list and run the exchange, and show progress.

namespace lumbra {

class IHM21Engine {
  public:
    virtual ~IHM21Engine() = default;
    // Closes and reopens the one port for the named device ("HM21"); 1 or 0.
    virtual int SelectDevice(const std::string& name) = 0;
    // The kind of device whose answers the exchange analyses (0: the HM21).
    virtual void SetDeviceKind(int nKind) = 0;
    // Copies the frames of source nKind (0: the HM21 protocol) into the
    // exchange list; 1 or 0.
    virtual int GetCommandArray(int nKind) = 0;
    // Sends the exchange list and hands every good answer to the analysis;
    // 1 when all were accepted, 0 after the failure's own message.
    virtual int Exchange() = 0;
    // The status field of the control pane.
    virtual void SetStatusText(std::string_view text) = 0;
};

}  // namespace lumbra
