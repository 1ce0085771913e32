/*
 * Turns the data gathered about one run into its JSON text. RunRecordJson builds the document from
 * the top down, and the helpers above it each build one nested part: Operation calls Stand and
 * Element, and Element calls Bound and ElementVerdict. Texts of the domain pass through Text to
 * become UTF-8, while paths go in as they are. Keys come out in the order they are assigned,
 * because Json is the ordered variant of the library's type.
 */
#include "record/run_record.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "documents/report_words.h"
#include "platform/text.h"
#include "record/run_record_keys.h"
#include "record/run_result_words.h"

namespace lumbra {
namespace {

using Json = nlohmann::ordered_json;
using namespace record_key;

// For Windows-1251 texts only. A string that is already UTF-8, or a path in the file system's own
// bytes, would be garbled by a second conversion.
Json Text(const std::string& cp1251) {
    return Cp1251ToUtf8(cp1251);
}

// JSON has no form for NaN or infinity, so such a value becomes null.
Json NumberOrNull(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// The mode's word; "other" for a number of no mode.
const char* ReportModeWordOf(int nMode) {
    std::optional<ReportMode> mode = ReportModeOfNumber(nMode);
    return mode ? ReportModeWord(*mode) : "other";
}

// As the protocol prints the element: absent and unchecked values stay
// blank, a checked one is in range or struck out.
const char* ElementVerdict(const CElement& element) {
    // Absence is tested first, so an absent element is "absent" whatever its check mark says. The
    // tolerance mark counts only once m_Check is nonzero, and any mark other than 1 then gives
    // "outOfRange".
    if (IsElementAbsent(element)) {
        return "absent";
    }
    if (element.m_Check == 0) {
        return "notChecked";
    }
    return element.m_InTolerance == 1 ? "inRange" : "outOfRange";
}

// The text decides whether there is a bound at all: with an empty text the number is ignored, so a
// leftover 0.0 is not recorded as a real limit.
Json Bound(const std::string& text, double value) {
    return text.empty() ? Json(nullptr) : NumberOrNull(value);
}

// nVariant picks one entry of each bound array and must be a valid index into them. Text keys are
// always strings, possibly empty, while the numeric keys turn null when there is nothing to give.
Json Element(const CElement& element, int nVariant) {
    Json e;
    e[element::kName] = Text(element.m_Name);
    e[element::kUnit] = Text(element.m_Unit);
    e[element::kValueText] = Text(element.m_StrValue);
    e[element::kRawValue] =
        element.m_StrValue.empty() ? Json(nullptr) : NumberOrNull(element.m_Value);
    e[element::kLower] = Bound(element.m_StrMin[nVariant], element.m_Min[nVariant]);
    e[element::kUpper] = Bound(element.m_StrMax[nVariant], element.m_Max[nVariant]);
    e[element::kLowerText] = Text(element.m_StrMin[nVariant]);
    e[element::kUpperText] = Text(element.m_StrMax[nVariant]);
    e[element::kStatus] = Text(element.m_Status);
    e[element::kVerdict] = ElementVerdict(element);
    return e;
}

Json Stand(const StandSignals& signals) {
    Json s;
    // The flag decides which keys exist. Those of the other branch are left out, not set to null,
    // so a consumer has to test for their presence.
    if (signals.m_bCurrents) {
        s[stand::kCurrentMeasure] = signals.m_MeraI;
        s[stand::kOutputs] = 4;
    } else {
        s[stand::kResistanceMeasure] = signals.m_MeraR;
        s[stand::kPulseMeasure] = signals.m_MeraNNumber;
        s[stand::kImpulses] = signals.m_MeraNImpulses;
        s[stand::kPeriod] = signals.m_MeraNPeriod;
        s[stand::kDuration] = signals.m_MeraNDuration;
    }
    return s;
}

Json Operation(const RecordedOperation& operation) {
    Json o;
    o[operation::kNumber] = operation.m_nNumber;
    // Operations 1 and 2 are "archive", 3 and 4 "current".
    o[operation::kKind] = operation.m_nNumber <= 2 ? "archive" : "current";
    o[operation::kStand] = operation.m_bStand ? Stand(operation.m_Stand) : Json(nullptr);
    // Three outcomes: null for an operation never checked, otherwise any nonzero verdict counts as
    // in tolerance.
    o[operation::kVerdict] = !operation.m_bChecked       ? Json(nullptr)
                             : operation.m_nVerdict != 0 ? Json("inTolerance")
                                                         : Json("outOfTolerance");
    // Made an array explicitly: a default Json is null, and an unchecked operation would then have
    // no list, which makes OperationOf in the reader drop the whole operation.
    Json elements = Json::array();
    if (operation.m_bChecked) {
        // Operations are numbered from 1 but BoundVariant takes a number from 0, so operation 3
        // passes 2.
        const int variant = BoundVariant(operation.m_nNumber - 1);
        for (const CElement& element : operation.m_Group.m_Element) {
            elements.push_back(Element(element, variant));
        }
    }
    o[operation::kElements] = std::move(elements);
    return o;
}

Json Link(const LinkCounts& counts) {
    // A braced list in which each entry is a pair starting with a string becomes a JSON object,
    // not an array of arrays.
    return Json{{link::kFrames, counts.m_nFrames},
                {link::kBlocks, counts.m_nBlocks},
                {link::kRepeats, counts.m_nRepeats},
                {link::kLostAnswers, counts.m_nLostAnswers},
                {link::kBadBlocks, counts.m_nBadBlocks},
                {link::kNegativeAnswers, counts.m_nNegativeAnswers},
                {link::kForeignAnswers, counts.m_nForeignAnswers}};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High half first, so that 0x3F gives 3 and then 15, written "3F".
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
    record[kSchemaVersion] = kRunRecordSchemaVersion;
    record[kProgram] = {{program::kName, kAppCaption}, {program::kVersion, LUMBRA_VERSION}};
    record[kStart] = data.m_StartTime;
    record[kEnd] = data.m_EndTime;
    record[kResult] = RunResultWord(data.m_Result);
    record[kReportMode] =
        ReportModeWordOf(bReported ? data.m_nReportMode : data.m_Start.m_nReportMode);
    record[kSerialNumber] = Text(bReported ? data.m_Report.m_PriborNo : data.m_Start.m_PriborNo);
    record[kSurname] = Text(bReported ? data.m_Report.m_Family : data.m_Start.m_Family);
    record[kNetAddress] = data.m_Start.m_nNetAddress;
    record[kDevices] = {{kHM21, data.m_Start.m_DevicePathHM21},
                        {kRG40, data.m_Start.m_DevicePathRG40}};
    // The flag m_bModel, not the number, tells whether a model was read, so a model number of 0 is
    // still recorded. Settings have no flag: an empty vector stands for none.
    record[kCalculator] = {
        {calculator::kModel, data.m_bModel ? Json(data.m_nModel) : Json(nullptr)},
        {calculator::kSettings,
         data.m_Settings.empty() ? Json(nullptr) : Json(Hex(data.m_Settings))}};
    Json operations = Json::array();
    for (const RecordedOperation& operation : data.m_Operations) {
        operations.push_back(Operation(operation));
    }
    record[kOperations] = std::move(operations);
    // The path appears only when the run came to its report and that report was marked as written;
    // in any other case the key is null.
    record[kProtocol] =
        bReported && data.m_bReportWritten ? Json(data.m_Report.m_OutputPath) : Json(nullptr);
    record[kTrace] = data.m_TracePath.empty() ? Json(nullptr) : Json(data.m_TracePath);
    record[kProtocolSha256] =
        data.m_ProtocolSha256.empty() ? Json(nullptr) : Json(data.m_ProtocolSha256);
    record[kTraceSha256] = data.m_TraceSha256.empty() ? Json(nullptr) : Json(data.m_TraceSha256);
    Json messages = Json::array();
    for (const Message& message : data.m_Messages) {
        messages.push_back({{message::kCaption, Text(message.m_Caption)},
                            {message::kText, Text(message.m_Text)},
                            {message::kIcon, MessageIconWord(message.m_Icon)}});
    }
    record[kMessages] = std::move(messages);
    // Index 0 is HM21 and 1 is RG40, the same mapping as DeviceIndex in the recorder. Both must
    // change together.
    record[kLink] = {{kHM21, Link(data.m_Link[0])}, {kRG40, Link(data.m_Link[1])}};
    // Paths are the file system's bytes and need not be UTF-8: what is not
    // becomes U+FFFD rather than failing the record.
    return record.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace lumbra
