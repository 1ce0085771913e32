#include "record/run_record.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace lumbra {
namespace {

using Json = nlohmann::ordered_json;

Json Text(const std::string& cp1251) {
    return Cp1251ToUtf8(cp1251);
}

Json NumberOrNull(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

const char* ResultWord(RunResult result) {
    switch (result) {
        case RunResult::kPassed:
            return "passed";
        case RunResult::kOutOfTolerance:
            return "outOfTolerance";
        case RunResult::kFailed:
            break;
        case RunResult::kStopped:
            return "stopped";
    }
    return "failed";
}

const char* ReportModeWord(int nMode) {
    return nMode == 0 ? "otk" : nMode == 1 ? "poverka" : "other";
}

// As the protocol prints the element: absent and unchecked values stay
// blank, a checked one is in range or struck out.
const char* ElementVerdict(const CElement& element) {
    if (IsElementAbsent(element)) {
        return "absent";
    }
    if (element.m_Check == 0) {
        return "notChecked";
    }
    return element.m_InTolerance == 1 ? "inRange" : "outOfRange";
}

Json Bound(const std::string& text, double value) {
    return text.empty() ? Json(nullptr) : NumberOrNull(value);
}

Json Element(const CElement& element, int nVariant) {
    Json e;
    e["name"] = Text(element.m_Name);
    e["unit"] = Text(element.m_Unit);
    e["valueText"] = Text(element.m_StrValue);
    e["rawValue"] = element.m_StrValue.empty() ? Json(nullptr) : NumberOrNull(element.m_Value);
    e["lower"] = Bound(element.m_StrMin[nVariant], element.m_Min[nVariant]);
    e["upper"] = Bound(element.m_StrMax[nVariant], element.m_Max[nVariant]);
    e["lowerText"] = Text(element.m_StrMin[nVariant]);
    e["upperText"] = Text(element.m_StrMax[nVariant]);
    e["status"] = Text(element.m_Status);
    e["verdict"] = ElementVerdict(element);
    return e;
}

Json Stand(const StandSignals& signals) {
    Json s;
    if (signals.m_bCurrents) {
        s["currentMeasure"] = signals.m_MeraI;
        s["outputs"] = 4;
    } else {
        s["resistanceMeasure"] = signals.m_MeraR;
        s["pulseMeasure"] = signals.m_MeraNNumber;
        s["impulses"] = signals.m_MeraNImpulses;
        s["period"] = signals.m_MeraNPeriod;
        s["duration"] = signals.m_MeraNDuration;
    }
    return s;
}

Json Operation(const RecordedOperation& operation) {
    Json o;
    o["number"] = operation.m_nNumber;
    o["kind"] = operation.m_nNumber <= 2 ? "archive" : "current";
    o["stand"] = operation.m_bStand ? Stand(operation.m_Stand) : Json(nullptr);
    o["verdict"] = !operation.m_bChecked       ? Json(nullptr)
                   : operation.m_nVerdict != 0 ? Json("inTolerance")
                                               : Json("outOfTolerance");
    Json elements = Json::array();
    if (operation.m_bChecked) {
        const int variant = BoundVariant(operation.m_nNumber - 1);
        for (const CElement& element : operation.m_Group.m_Element) {
            elements.push_back(Element(element, variant));
        }
    }
    o["elements"] = std::move(elements);
    return o;
}

Json Link(const LinkCounts& counts) {
    return Json{{"frames", counts.m_nFrames},
                {"blocks", counts.m_nBlocks},
                {"repeats", counts.m_nRepeats},
                {"lostAnswers", counts.m_nLostAnswers},
                {"badBlocks", counts.m_nBadBlocks},
                {"negativeAnswers", counts.m_nNegativeAnswers},
                {"foreignAnswers", counts.m_nForeignAnswers}};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace

std::string RunRecordJson(const RunRecordData& data) {
    // The protocol's own texts when the run came to write it; the pane's at
    // the start otherwise.
    const bool bReported = data.m_bReported;
    Json record;
    record["schemaVersion"] = kRunRecordSchemaVersion;
    record["program"] = {{"name", kAppCaption}, {"version", LUMBRA_VERSION}};
    record["start"] = data.m_StartTime;
    record["end"] = data.m_EndTime;
    record["result"] = ResultWord(data.m_Result);
    record["reportMode"] =
        ReportModeWord(bReported ? data.m_nReportMode : data.m_Start.m_nReportMode);
    record["serialNumber"] = Text(bReported ? data.m_Report.m_PriborNo : data.m_Start.m_PriborNo);
    record["surname"] = Text(bReported ? data.m_Report.m_Family : data.m_Start.m_Family);
    record["netAddress"] = data.m_Start.m_nNetAddress;
    record["devices"] = {{"HM21", data.m_Start.m_DevicePathHM21},
                         {"RG40", data.m_Start.m_DevicePathRG40}};
    record["calculator"] = {
        {"model", data.m_bModel ? Json(data.m_nModel) : Json(nullptr)},
        {"settings", data.m_Settings.empty() ? Json(nullptr) : Json(Hex(data.m_Settings))}};
    Json operations = Json::array();
    for (const RecordedOperation& operation : data.m_Operations) {
        operations.push_back(Operation(operation));
    }
    record["operations"] = std::move(operations);
    record["protocol"] =
        bReported && data.m_bReportWritten ? Json(data.m_Report.m_OutputPath) : Json(nullptr);
    record["trace"] = data.m_TracePath.empty() ? Json(nullptr) : Json(data.m_TracePath);
    record["protocolSha256"] =
        data.m_ProtocolSha256.empty() ? Json(nullptr) : Json(data.m_ProtocolSha256);
    record["traceSha256"] = data.m_TraceSha256.empty() ? Json(nullptr) : Json(data.m_TraceSha256);
    Json messages = Json::array();
    for (const Message& message : data.m_Messages) {
        messages.push_back({{"caption", Text(message.m_Caption)},
                            {"text", Text(message.m_Text)},
                            {"icon", MessageIconWord(message.m_Icon)}});
    }
    record["messages"] = std::move(messages);
    record["link"] = {{"HM21", Link(data.m_Link[0])}, {"RG40", Link(data.m_Link[1])}};
    // Paths are the file system's bytes and need not be UTF-8: what is not
    // becomes U+FFFD rather than failing the record.
    return record.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace lumbra
