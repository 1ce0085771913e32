#include "ui/report_environment.h"

#include "platform/text.h"
#include "procedure/poverka.h"
#include "ui/settings_store.h"
#include "ui/window_dispatcher.h"

namespace lumbra {

std::string CReportEnvironment::ArchCatalog() {
    return Cp1251ToUtf8(m_Settings.ReadString(kKeyArchCatalog, DefaultArchCatalog()));
}

std::string CReportEnvironment::DefaultOpenPath() {
    return Cp1251ToUtf8(m_Settings.ReadString(kKeyDefaultOpenPath, kDefDefaultOpenPath));
}

void CReportEnvironment::SetDefaultOpenPath(const std::string& path) {
    m_Settings.WriteString(kKeyDefaultOpenPath, Utf8ToCp1251(path));
}

int CReportEnvironment::ReportMode() {
    return m_Engine.m_nReportMode.load();
}

int CReportEnvironment::Model() {
    return m_Engine.LastModel();
}

std::string CReportEnvironment::PriborNoText() {
    return m_Fields.SerialNumberText();
}

std::string CReportEnvironment::FamilyText() {
    return m_Fields.SurnameText();
}

std::string CReportEnvironment::TempReportPath() {
    return m_Engine.ReportPath();
}

ReportDate CReportEnvironment::Today() {
    return LocalDateNow();
}

}  // namespace lumbra
