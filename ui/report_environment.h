#pragma once

#include "documents/report_environment.h"

// What the archive and the corrections read outside documents/, on the
// desktop: the settings, the pane's field copies, the engine's report mode
// and the model of its last run, the temporary protocol, the clock.

namespace lumbra {

class CPoverka;
class CSettingsStore;
class CWindowDispatcher;

class CReportEnvironment : public IReportEnvironment {
  public:
    CReportEnvironment(CSettingsStore& settings, CPoverka& engine, CWindowDispatcher& fields)
        : m_Settings(settings), m_Engine(engine), m_Fields(fields) {}

    std::string StoredArchCatalog() override;
    std::string DefaultOpenPath() override;
    void SetDefaultOpenPath(const std::string& path) override;
    int ReportMode() override;
    int Model() override;
    std::string PriborNoText() override;
    std::string FamilyText() override;
    std::string TempReportPath() override;
    ReportDate Today() override;

  private:
    CSettingsStore& m_Settings;
    CPoverka& m_Engine;
    CWindowDispatcher& m_Fields;
};

}  // namespace lumbra
