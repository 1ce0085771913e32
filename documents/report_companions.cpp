/*
 * Derives the paths of a protocol's two companion files, decides by SHA-256 whether they belong to
 * it, and copies them beside another protocol. CopyCompanions drives the rest: it reads the record
 * first, checks it against the protocol's bytes, then checks the trace against the record.
 * Failures are collected as a list and not shown; UnwrittenFilesText turns such a list into
 * message text.
 */
#include "documents/report_companions.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "documents/report_file.h"
#include "platform/sha256.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {

std::string CompanionPath(const std::string& protocolPath, std::string_view extension) {
    const std::size_t slash = protocolPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The last dot may lie in a folder name: in "/a.b/name" it is at 2, before nameStart 5, so the
    // whole path is kept and the extension is appended.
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

std::string JsonText(const nlohmann::json& object, const char* pKey) {
    auto found = object.find(pKey);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool RecordIsOfProtocol(const nlohmann::json& record, std::string_view protocolBytes) {
    auto protocol = record.find("protocol");
    // Only an explicit null rejects the record here; a missing "protocol" key goes on to the hash
    // check.
    if (protocol != record.end() && protocol->is_null()) {
        return false;
    }
    std::string sha = JsonText(record, "protocolSha256");
    return sha.empty() || sha == Sha256Hex(protocolBytes);
}

bool TraceIsOfRecord(const nlohmann::json& record, std::string_view traceBytes) {
    std::string sha = JsonText(record, "traceSha256");
    return sha.empty() || sha == Sha256Hex(traceBytes);
}

std::vector<UnwrittenFile> CopyCompanions(const std::string& fromProtocol,
                                          const std::string& toProtocol) {
    // A record that cannot be read or parsed is taken as it is, with its
    // trace.
    std::string protocol;
    std::string recordBytes;
    int nError = 0;
    bool bRecordOk = true;
    bool bRecordRead =
        ReadWholeFile(CompanionPath(fromProtocol, kRecordExtension), recordBytes, nError) != 0;
    // With exceptions switched off, broken JSON gives a discarded value, for which is_object() is
    // false, so both ownership checks below are skipped.
    nlohmann::json record =
        bRecordRead ? nlohmann::json::parse(recordBytes, nullptr, false) : nlohmann::json();
    if (record.is_object() && ReadWholeFile(fromProtocol, protocol, nError)) {
        bRecordOk = RecordIsOfProtocol(record, protocol);
    }
    struct Companion {
        const char* m_pExtension;
        const char* m_pWhat;
    } const companions[] = {{kRecordExtension, RecordWords()}, {kTraceExtension, TraceWords()}};
    std::vector<UnwrittenFile> failed;
    for (const Companion& companion : companions) {
        const std::string from = CompanionPath(fromProtocol, companion.m_pExtension);
        const std::string to = CompanionPath(toProtocol, companion.m_pExtension);
        // This compares pointers, not text, and works because the table stores kTraceExtension
        // itself.
        const bool bTrace = companion.m_pExtension == kTraceExtension;
        std::string bytes;
        // ENOENT stands for "absent" throughout the loop, so a rejected companion takes the same
        // removal path as one that does not exist.
        nError = bRecordOk ? 0 : ENOENT;
        bool bCopy = bRecordOk && ReadWholeFile(from, bytes, nError) != 0;
        if (bCopy && bTrace && record.is_object() && !TraceIsOfRecord(record, bytes)) {
            bCopy = false;
            nError = ENOENT;
        }
        if (bCopy) {
            if (!ReplaceFileContents(to, bytes, nError)) {
                failed.push_back({companion.m_pWhat, to, nError});
            }
        } else if (nError != ENOENT) {
            // The source exists but could not be read, so the target's old file stays in place and
            // is reported.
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
