#pragma once

#include <string>

// What the archive and the editing commands ask of the report view (through
// the main frame). The desktop program implements it over its browser view;
// the headless runner and the tests with a plain record of the location.

namespace lumbra {

class IReportView {
  public:
    virtual ~IReportView() = default;

    // The location of the document shown: "about:blank", a "file://" URL with
    // percent escapes, or the empty text when there is no view.
    virtual std::string Location() = 0;

    // Shows a location (a file path or "about:blank") and reloads it when it is
    // already shown; marks the frame's document as shown. Returns 0 when there
    // is no view.
    virtual int Show(const std::string& location) = 0;

    // The print command of the view; does nothing without a loaded document.
    virtual void Print() = 0;
};

}  // namespace lumbra
