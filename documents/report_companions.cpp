#include "documents/report_companions.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "documents/report_file.h"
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

namespace {

// A record that says its run wrote no protocol (a failed or stopped run)
// belongs to no protocol: the one beside it is still an earlier run's, and
// that run's record and trace were overwritten. A record that cannot be read
// or parsed is taken as it is.
bool RecordOfARunWithoutProtocol(const std::string& recordPath) {
    std::string bytes;
    int nError = 0;
    if (!ReadWholeFile(recordPath, bytes, nError)) {
        return false;
    }
    nlohmann::json record = nlohmann::json::parse(bytes, nullptr, false);
    if (!record.is_object()) {
        return false;
    }
    auto protocol = record.find("protocol");
    return protocol != record.end() && protocol->is_null();
}

}  // namespace

std::vector<UnwrittenFile> CopyCompanions(const std::string& fromProtocol,
                                          const std::string& toProtocol) {
    const bool bForeign =
        RecordOfARunWithoutProtocol(CompanionPath(fromProtocol, kRecordExtension));
    struct Companion {
        const char* m_pExtension;
        const char* m_pWhat;
    } const companions[] = {{kRecordExtension, RecordWords()}, {kTraceExtension, TraceWords()}};
    std::vector<UnwrittenFile> failed;
    for (const Companion& companion : companions) {
        const std::string from = CompanionPath(fromProtocol, companion.m_pExtension);
        const std::string to = CompanionPath(toProtocol, companion.m_pExtension);
        std::string bytes;
        int nError = bForeign ? ENOENT : 0;
        if (!bForeign && ReadWholeFile(from, bytes, nError)) {
            if (!ReplaceFileContents(to, bytes, nError)) {
                failed.push_back({companion.m_pWhat, to, nError});
            }
        } else if (nError != ENOENT) {
            failed.push_back({companion.m_pWhat, to, nError});
        } else if (from != to && ::unlink(to.c_str()) != 0 && errno != ENOENT) {
            failed.push_back({companion.m_pWhat, to, errno});
        }
    }
    return failed;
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
