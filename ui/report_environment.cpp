/*
 * Answers what the archive and the corrections ask by passing each question on to the settings,
 * the engine or the pane's fields, and the date to the clock. No answer is kept here, so two calls
 * in a row may differ.
 */
#include "ui/report_environment.h"

#include "procedure/poverka.h"
#include "settings/settings_store.h"
#include "ui/window_dispatcher.h"

namespace lumbra {

std::string CReportEnvironment::StoredArchCatalog() {
    // Only a missing key gives the default: a catalog stored as empty text comes back empty.
    return m_Settings.ReadPath(kKeyArchCatalog, DefaultArchCatalog());
}

std::string CReportEnvironment::DefaultOpenPath() {
    return m_Settings.ReadPath(kKeyDefaultOpenPath, kDefDefaultOpenPath);
}

void CReportEnvironment::SetDefaultOpenPath(const std::string& path) {
    m_Settings.WritePath(kKeyDefaultOpenPath, path);
}

int CReportEnvironment::ReportMode() {
    return m_Engine.GetReportMode();
}

int CReportEnvironment::Model() {
    return m_Engine.LastModel();
}

std::string CReportEnvironment::PriborNoText() {
    return m_Fields.PriborNoText();
}

std::string CReportEnvironment::FamilyText() {
    return m_Fields.FamilyText();
}

std::string CReportEnvironment::TempReportPath() {
    return m_Engine.ReportPath();
}

ReportDate CReportEnvironment::Today() {
    return LocalDateNow();
}

}  // namespace lumbra
