/*
 * Turns the progress calls of a run into UTF-8 lines on one stream, or into nothing when the
 * stream is null. The out-of-tolerance caption and text are just stored until ShowOutOfTol prints
 * them together. One mutex covers both the printing and the stored texts, so lines from different
 * threads do not mix.
 */
#include "cli/cli_host.h"

#include "platform/text.h"

namespace lumbra {

// The caller already holds m_Mutex; std::mutex is not recursive, so it must not be locked again
// here.
void CCliHost::PrintLines(std::string_view text) {
    if (m_pOut == nullptr) {
        return;
    }
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        // "A\r\n\r\nB" gives three lines, the middle one empty; the B left without a line end is
        // printed after the loop.
        if (c == '\n') {
            std::fprintf(m_pOut, "%s\n", Cp1251ToUtf8(line).c_str());
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        std::fprintf(m_pOut, "%s\n", Cp1251ToUtf8(line).c_str());
    }
    std::fflush(m_pOut);
}

void CCliHost::SetStatusText(std::string_view text) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    PrintLines(text);
}

void CCliHost::SetLinkStatus(std::string_view text) {
    // The line is emptied and blanked while requests go out; only what it
    // says about the link is worth a line.
    if (text.find_first_not_of(' ') == std::string_view::npos) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    PrintLines("  ["_w + std::string(text) + "]");
}

void CCliHost::ShowLocation(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Location = path;
}

std::string CCliHost::ShownLocation() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Location;
}

void CCliHost::SetOutOfTolCaption(std::string_view caption) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OutOfTolCaption = caption;
}

void CCliHost::SetOutOfTolText(std::string_view text) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OutOfTolText = text;
}

void CCliHost::ShowOutOfTol() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    PrintLines("Значения вне допусков ("_w + m_OutOfTolCaption + "):");
    PrintLines(m_OutOfTolText);
}

}  // namespace lumbra
