#pragma once

// The keys of the run record's JSON (resources/run_record.schema.json), for
// its writer (run_record.cpp) and its reader (run_record_reader.h): one
// spelling of each, by the object it is a key of.

namespace lumbra::record_key {

// clang-format off
// The record itself.
inline constexpr const char
    *kSchemaVersion = "schemaVersion", *kProgram = "program", *kStart = "start", *kEnd = "end",
    *kResult = "result", *kReportMode = "reportMode", *kSerialNumber = "serialNumber",
    *kSurname = "surname", *kNetAddress = "netAddress", *kDevices = "devices",
    *kCalculator = "calculator", *kOperations = "operations", *kProtocol = "protocol",
    *kTrace = "trace", *kProtocolSha256 = "protocolSha256", *kTraceSha256 = "traceSha256",
    *kMessages = "messages", *kLink = "link";

// The devices, as keys of "devices" and of "link".
inline constexpr const char *kHM21 = "HM21", *kRG40 = "RG40";

namespace program {
inline constexpr const char *kName = "name", *kVersion = "version";
}  // namespace program

namespace calculator {
inline constexpr const char *kModel = "model", *kSettings = "settings";
}  // namespace calculator

namespace operation {
inline constexpr const char
    *kNumber = "number", *kKind = "kind", *kStand = "stand", *kVerdict = "verdict",
    *kElements = "elements";
}  // namespace operation

namespace stand {
inline constexpr const char
    *kCurrentMeasure = "currentMeasure", *kOutputs = "outputs",
    *kResistanceMeasure = "resistanceMeasure", *kPulseMeasure = "pulseMeasure",
    *kImpulses = "impulses", *kPeriod = "period", *kDuration = "duration";
}  // namespace stand

namespace element {
inline constexpr const char
    *kName = "name", *kUnit = "unit", *kValueText = "valueText", *kRawValue = "rawValue",
    *kLower = "lower", *kUpper = "upper", *kLowerText = "lowerText", *kUpperText = "upperText",
    *kStatus = "status", *kVerdict = "verdict";
}  // namespace element

namespace message {
inline constexpr const char *kCaption = "caption", *kText = "text", *kIcon = "icon";
}  // namespace message

namespace link {
inline constexpr const char
    *kFrames = "frames", *kBlocks = "blocks", *kRepeats = "repeats",
    *kLostAnswers = "lostAnswers", *kBadBlocks = "badBlocks",
    *kNegativeAnswers = "negativeAnswers", *kForeignAnswers = "foreignAnswers";
}  // namespace link
// clang-format on

}  // namespace lumbra::record_key
