#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "procedure/engine_host.h"

// The engine host of the headless runner: progress to a terminal stream (none
// when the stream is null), the texts of the protocol given up front, the
// shown protocol remembered.

namespace lumbra {

class CCliHost : public IEngineHost {
  public:
    CCliHost(std::FILE* pOut, std::string serialNumber, std::string surname)
        : m_pOut(pOut), m_SerialNumber(std::move(serialNumber)), m_Surname(std::move(surname)) {}

    void SetStatusText(std::string_view text) override;
    void SetStatusColour(StatusColour) override {}
    void SetLinkStatus(std::string_view text) override;
    void SetButtonText(std::string_view) override {}
    void EnablePortLists(bool) override {}
    std::string PriborNoText() override { return m_SerialNumber; }
    std::string FamilyText() override { return m_Surname; }
    void ShowLocation(const std::string& path) override;
    void SetOutOfTolCaption(std::string_view caption) override;
    void SetOutOfTolText(std::string_view text) override;
    void ShowOutOfTol() override;
    void HideOutOfTol() override {}

    std::string ShownLocation() const;

  private:
    // Writes Windows-1251 text as UTF-8 lines, one per CR LF.
    void PrintLines(std::string_view text);

    std::FILE* m_pOut;
    std::string m_SerialNumber;
    std::string m_Surname;
    mutable std::mutex m_Mutex;
    std::string m_Location;
    std::string m_OutOfTolCaption;
    std::string m_OutOfTolText;
};

}  // namespace lumbra
