#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "procedure/engine_host.h"

// An engine host that records every call in order, for tests. Texts stay
// Windows-1251. A hook may act on a status text as the worker sets it (to
// press stop at a chosen point between two waits, for instance).

namespace lumbra::test {

struct HostCall {
    std::string m_Kind;  // status, colour, link, button, ports, show, tolcaption, toltext,
                         // tolshow, tolhide
    std::string m_Text;
};

class CRecordingHost : public IEngineHost {
  public:
    void SetStatusText(std::string_view text) override {
        Record("status", text);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            hook = m_OnStatus;
        }
        if (hook) {
            hook(std::string(text));
        }
    }
    void SetStatusColour(StatusColour colour) override {
        Record("colour", colour == StatusColour::kFailure ? "failure" : "normal");
    }
    void SetLinkStatus(std::string_view text) override { Record("link", text); }
    void SetButtonText(std::string_view text) override { Record("button", text); }
    void EnablePortLists(bool bEnable) override { Record("ports", bEnable ? "on" : "off"); }
    std::string PriborNoText() override { return m_SerialNumber; }
    std::string FamilyText() override { return m_Surname; }
    void ShowLocation(const std::string& path) override { Record("show", path); }
    void SetOutOfTolCaption(std::string_view caption) override { Record("tolcaption", caption); }
    void SetOutOfTolText(std::string_view text) override { Record("toltext", text); }
    void ShowOutOfTol() override { Record("tolshow", ""); }
    void HideOutOfTol() override { Record("tolhide", ""); }

    void OnStatus(std::function<void(const std::string&)> hook) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_OnStatus = std::move(hook);
    }
    std::vector<HostCall> Calls() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // The texts of every call of one kind, in order.
    std::vector<std::string> Texts(const std::string& kind) const {
        std::vector<std::string> texts;
        for (const HostCall& call : Calls()) {
            if (call.m_Kind == kind) {
                texts.push_back(call.m_Text);
            }
        }
        return texts;
    }
    std::string Last(const std::string& kind) const {
        auto texts = Texts(kind);
        return texts.empty() ? std::string() : texts.back();
    }

    std::string m_SerialNumber = "12345";
    std::string m_Surname = "Иванов"_w;

  private:
    void Record(const char* kind, std::string_view text) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back({kind, std::string(text)});
    }

    mutable std::mutex m_Mutex;
    std::vector<HostCall> m_Calls;
    std::function<void(const std::string&)> m_OnStatus;
};

}  // namespace lumbra::test
