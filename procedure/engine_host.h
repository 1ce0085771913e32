#pragma once

#include <string>
#include <string_view>

#include "comm/link_status.h"

// What the engine, the exchange and the run sequence do to windows, and
// nothing else: the desktop program implements it with widgets (carrying
// every call over to the window thread in the order made), the headless
// runner with the terminal, tests with a recorder. Every operation may be
// called from the verification worker thread.

namespace lumbra {

enum class StatusColour { kNormal, kFailure };

class IEngineHost : public ILinkStatus {
  public:
    // Control pane: the status field, its colour, the start button, the port
    // lists, and the two texts the protocol is signed with.
    virtual void SetStatusText(std::string_view text) = 0;
    virtual void SetStatusColour(StatusColour colour) = 0;
    virtual void SetButtonText(std::string_view text) = 0;
    virtual void EnablePortLists(bool bEnable) = 0;
    virtual std::string PriborNoText() = 0;
    virtual std::string FamilyText() = 0;

    // Main frame: show a file (the protocol of the run) in the report view.
    virtual void ShowLocation(const std::string& path) = 0;

    // The out-of-tolerance window ("Значения вне допусков"): modeless, it
    // lives as long as the engine; hiding it keeps its caption and text.
    virtual void SetOutOfTolCaption(std::string_view caption) = 0;
    virtual void SetOutOfTolText(std::string_view text) = 0;
    virtual void ShowOutOfTol() = 0;  // show normally and bring to the top
    virtual void HideOutOfTol() = 0;

    // A countdown of nSecondsTotal seconds has nSecondsLeft to go: called at
    // each second the status field counts (nSecondsTotal down to 1), then once
    // with 0 when the countdown ends or is stopped. The status texts stay as
    // they are; a window may add a progress bar.
    virtual void CountdownProgress(int nSecondsLeft, int nSecondsTotal) {
        (void)nSecondsLeft;
        (void)nSecondsTotal;
    }
};

}  // namespace lumbra
