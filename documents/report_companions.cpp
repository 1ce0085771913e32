#include "documents/report_companions.h"

#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {

std::string CompanionPath(const std::string& protocolPath, std::string_view extension) {
    const std::size_t slash = protocolPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = protocolPath.rfind('.');
    std::string base = protocolPath;
    // A dot that starts the name ("/x/.htm") is part of the name.
    if (dot != std::string::npos && dot > nameStart &&
        protocolPath.compare(dot, std::string::npos, extension) != 0) {
        base = protocolPath.substr(0, dot);
    }
    return base + std::string(extension);
}

const char* RecordWords() {
    return "журнал поверки"_w;
}

const char* TraceWords() {
    return "трасса обмена"_w;
}

std::string UnwrittenFilesText(std::string_view heading, const std::vector<UnwrittenFile>& files) {
    std::string text(heading);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const UnwrittenFile& file = files[i];
        text += "\r\n -";
        text += file.m_pWhat;
        text += " \"" + Utf8ToCp1251(file.m_Path) + "\" (" + SystemErrorText(file.m_nError) + ")";
        text += i + 1 < files.size() ? ";" : ".";
    }
    return text;
}

}  // namespace lumbra
