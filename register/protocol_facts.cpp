#include "register/protocol_facts.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "documents/protocol_markers.h"
#include "documents/report_archive.h"
#include "documents/report_companions.h"
#include "documents/report_editor.h"
#include "documents/report_file.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "record/run_record_reader.h"
#include "record/run_result_words.h"

namespace lumbra {

namespace {

// A protocol's texts go into the register as UTF-8 without NUL bytes, which
// a PostgreSQL text cannot hold.
std::string RegisterText(const std::string& cp1251) {
    std::string text = Cp1251ToUtf8(cp1251);
    std::erase(text, '\0');
    return text;
}

using Json = nlohmann::json;

// The first level below the root names the mode.
std::string ModeOfPath(const std::string& relative, FamilyKind kind) {
    std::string first = relative.substr(0, relative.find('/'));
    if (first == kOtkFolder) {
        return ReportModeWord(ReportMode::kOtk);
    }
    if (first == kPoverkaFolder) {
        return ReportModeWord(ReportMode::kPoverka);
    }
    return ReportModeWord(kind == FamilyKind::kOtk ? ReportMode::kOtk : ReportMode::kPoverka);
}

// The record's facts, when the record is there, readable and of this
// protocol; any other record leaves the protocol indexed from its own text.
bool ReadRecordFacts(const std::string& path, const std::string& text, RegisterProtocol& entry) {
    std::string bytes;
    int nError = 0;
    if (!ReadWholeFile(CompanionPath(path, kRecordExtension), bytes, nError)) {
        return false;
    }
    Json record = Json::parse(bytes, nullptr, false);
    RunRecordFacts facts;
    if (!ReadRunRecord(record, facts) || !RecordIsOfProtocol(record, text)) {
        return false;  // unreadable, or another run's
    }
    // Only a run that wrote its protocol has the protocol's result.
    std::optional<RunResult> result = RunResultOfWord(facts.m_Result);
    if (result != RunResult::kPassed && result != RunResult::kOutOfTolerance) {
        return false;
    }
    entry.m_Result = ProtocolResultWord(result == RunResult::kPassed ? ProtocolResult::kPassed
                                                                     : ProtocolResult::kFailed);
    entry.m_nModel = facts.m_nModel;
    for (const RecordedOperationFacts& operation : facts.m_Operations) {
        for (const RecordedElementFacts& element : operation.m_Elements) {
            if (element.m_Verdict != "absent") {
                entry.m_Elements.push_back({operation.m_nNumber, element.m_nSlot, element.m_Name,
                                            element.m_ValueText, element.m_Unit,
                                            element.m_Verdict});
            }
        }
    }
    return true;
}

}  // namespace

int FileStamp(const std::string& path, int64_t& nSize, int64_t& nMtimeNs) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    nSize = st.st_size;
    nMtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 1;
}

int ReadProtocolFacts(const std::string& path, const std::string& relative, RegisterProtocol& entry,
                      int& nError) {
    std::string text;
    if (!FileStamp(path, entry.m_nSize, entry.m_nMtimeNs)) {
        nError = errno != 0 ? errno : EINVAL;
        return 0;
    }
    if (!ReadWholeFile(path, text, nError)) {
        return 0;
    }
    entry.m_Path = relative;
    entry.m_Sha256 = Sha256Hex(text);
    std::string serial;
    entry.m_Serial = FindSerialNumber(text, serial) ? RegisterText(serial) : std::string();
    FamilyRecord family = FindFamily(text);
    entry.m_Surname = RegisterText(family.m_Family);
    entry.m_Mode = ModeOfPath(relative, family.m_Kind);
    entry.m_Elements.clear();
    entry.m_nModel.reset();
    if (ReadRecordFacts(path, text, entry)) {
        entry.m_Source = "record";
    } else {
        entry.m_Source = "file";
        // The generator strikes out every value out of tolerance.
        entry.m_Result = ProtocolResultWord(text.find("<STRIKE>") != std::string::npos
                                                ? ProtocolResult::kFailed
                                                : ProtocolResult::kPassed);
    }
    int nModel = 0;
    if (!entry.m_nModel && FindModel(text, nModel)) {
        entry.m_nModel = nModel;
    }
    return 1;
}

}  // namespace lumbra
