#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "documents/field_filters.h"
#include "documents/report_dialogs.h"
#include "documents/report_environment.h"
#include "documents/report_view.h"
#include "documents/shown_file.h"

// The window side of the archive and editing commands for tests: a report view
// that reports its location as a browser does (a file URL with percent
// escapes), the settings and pane fields as plain members, and dialogs that
// answer for the operator as the test tells them to.

namespace lumbra::test {

class CFakeReportHost : public IReportView, public IReportDialogs, public IReportEnvironment {
  public:
    // The view.
    std::string Location() override { return m_Location; }
    int Show(const std::string& location) override {
        m_Shown.push_back(location);
        m_Location = location == kAboutBlank ? location : FileUrlOfPath(location);
        return 1;
    }
    void Print() override { ++m_nPrints; }

    // The environment.
    std::string StoredArchCatalog() override { return m_ArchCatalog; }
    std::string DefaultOpenPath() override { return m_DefaultOpenPath; }
    void SetDefaultOpenPath(const std::string& path) override { m_DefaultOpenPath = path; }
    int ReportMode() override { return m_nReportMode; }
    int Model() override { return m_nModel; }
    std::string PriborNoText() override { return m_PriborNo; }
    std::string FamilyText() override { return m_Family; }
    std::string TempReportPath() override { return m_TempReport; }
    ReportDate Today() override { return m_Today; }

    // The dialogs. The save dialog confirms the suggested name unless the test
    // set a chosen path or another answer.
    FileDialogResult AskSavePath(const SaveDialogRequest& request) override {
        m_SaveRequests.push_back(request);
        FileDialogResult result = m_SaveAnswer;
        if (result.m_Answer == DialogAnswer::kConfirmed && result.m_Path.empty()) {
            result.m_Path = request.m_InitialDir + "/" + request.m_InitialName;
        }
        return result;
    }
    FileDialogResult AskOpenPath(const OpenDialogRequest& request) override {
        m_OpenRequests.push_back(request);
        return m_OpenAnswer;
    }
    ActionsResult RunActionsDialog(const ActionsHandler& handler) override {
        for (ActionsButton button : m_ActionsPresses) {
            if (auto result = handler(button)) {
                return *result;
            }
        }
        ADD_FAILURE() << "the actions dialog was left open";
        return ActionsResult::kCancel;
    }
    // The operator sees the prefilled field, then types m_Typed (when set)
    // character by character, the field's check running on every change.
    DialogAnswer AskPriborNo(std::string& text) override {
        m_PriborNoPrefill = text;
        if (m_PriborNoTyped) {
            text.clear();
            for (char c : *m_PriborNoTyped) {
                text = FilterPriborNo(text + c);
            }
        }
        return m_PriborNoAnswer;
    }
    DialogAnswer AskFamily(std::string& text) override {
        m_FamilyPrefill = text;
        if (m_FamilyTyped) {
            text = *m_FamilyTyped;
        }
        return m_FamilyAnswer;
    }
    void TellSaved(const std::string& notice) override { m_SavedNotices.push_back(notice); }

    std::string m_Location = kAboutBlank;
    std::vector<std::string> m_Shown;
    int m_nPrints = 0;

    std::string m_ArchCatalog;
    std::string m_DefaultOpenPath;
    int m_nReportMode = 0;
    int m_nModel = 2;
    std::string m_PriborNo;
    std::string m_Family;
    std::string m_TempReport;
    ReportDate m_Today{29, 8, 2005};

    FileDialogResult m_SaveAnswer{DialogAnswer::kConfirmed, "", 0, 0};
    std::vector<SaveDialogRequest> m_SaveRequests;
    FileDialogResult m_OpenAnswer{DialogAnswer::kCancelled, "", 0, 0};
    std::vector<OpenDialogRequest> m_OpenRequests;
    std::vector<ActionsButton> m_ActionsPresses;
    std::vector<std::string> m_SavedNotices;  // UTF-8

    std::optional<std::string> m_PriborNoTyped;
    DialogAnswer m_PriborNoAnswer = DialogAnswer::kConfirmed;
    std::string m_PriborNoPrefill;
    std::optional<std::string> m_FamilyTyped;
    DialogAnswer m_FamilyAnswer = DialogAnswer::kConfirmed;
    std::string m_FamilyPrefill;
};

}  // namespace lumbra::test
