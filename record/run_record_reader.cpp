/*
 * Reads a run record's JSON back into plain structs and keeps whatever is usable. ReadRunRecord
 * takes the top-level texts, then the calculator, then passes each operation to OperationOf, which
 * hands its element objects to ElementOf. The number and member lookups check the JSON type before
 * taking a value, so a wrong type counts as missing instead of raising an exception.
 */
#include "record/run_record_reader.h"

#include <utility>

#include "documents/report_companions.h"
#include "record/run_record_keys.h"

namespace lumbra {

namespace {

using Json = nlohmann::json;

// Integers pass as well, so 5 reads as 5.0. The null that the writer puts for a missing number
// gives nullopt.
std::optional<double> NumberAt(const Json& object, const char* pKey) {
    auto found = object.find(pKey);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

// Stricter than NumberAt: a number written with a fraction, such as 3.0, is refused.
std::optional<int> IntegerAt(const Json& object, const char* pKey) {
    auto found = object.find(pKey);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<int>();
}

// The member of an object that is itself of the type asked; null otherwise.
const Json* MemberAt(const Json& object, const char* pKey, Json::value_t type) {
    // The pointer returned leads into the object passed in, so it is valid only while that JSON
    // lives and stays unchanged.
    auto found = object.find(pKey);
    return found != object.end() && found->type() == type ? &*found : nullptr;
}

RecordedElementFacts ElementOf(const Json& element, int nSlot) {
    namespace k = record_key::element;
    using E = RecordedElementFacts;
    // Each row ties a key to the member it fills, so a new text field needs a row here and no
    // further code.
    static const std::pair<const char*, std::string E::*> kTexts[] = {
        {k::kName, &E::m_Name},           {k::kUnit, &E::m_Unit},
        {k::kValueText, &E::m_ValueText}, {k::kLowerText, &E::m_LowerText},
        {k::kUpperText, &E::m_UpperText}, {k::kStatus, &E::m_Status},
        {k::kVerdict, &E::m_Verdict}};
    static const std::pair<const char*, std::optional<double> E::*> kNumbers[] = {
        {k::kRawValue, &E::m_RawValue}, {k::kLower, &E::m_Lower}, {k::kUpper, &E::m_Upper}};
    E facts;
    facts.m_nSlot = nSlot;
    for (const auto& [pKey, pText] : kTexts) {
        facts.*pText = JsonText(element, pKey);
    }
    for (const auto& [pKey, pNumber] : kNumbers) {
        facts.*pNumber = NumberAt(element, pKey);
    }
    return facts;
}

std::optional<RecordedOperationFacts> OperationOf(const Json& operation) {
    namespace k = record_key::operation;
    if (!operation.is_object()) {
        return std::nullopt;
    }
    std::optional<int> nNumber = IntegerAt(operation, k::kNumber);
    const Json* pElements = MemberAt(operation, k::kElements, Json::value_t::array);
    if (!nNumber || pElements == nullptr) {
        return std::nullopt;
    }
    RecordedOperationFacts facts{*nNumber, {}};
    int nSlot = 0;
    // The slot advances for skipped entries too, so it stays the position in the JSON list: an
    // object, a null and an object give slots 0 and 2.
    for (const Json& element : *pElements) {
        if (element.is_object()) {
            facts.m_Elements.push_back(ElementOf(element, nSlot));
        }
        ++nSlot;
    }
    return facts;
}

}  // namespace

int ReadRunRecord(const Json& record, RunRecordFacts& facts) {
    namespace k = record_key;
    if (!record.is_object()) {
        return 0;
    }
    using R = RunRecordFacts;
    static const std::pair<const char*, std::string R::*> kTexts[] = {
        {k::kStart, &R::m_Start},
        {k::kEnd, &R::m_End},
        {k::kResult, &R::m_Result},
        {k::kReportMode, &R::m_ReportMode},
        {k::kSerialNumber, &R::m_SerialNumber},
        {k::kSurname, &R::m_Surname}};
    // Cleared only after the object check: a refused record leaves the caller's facts untouched,
    // an accepted one keeps nothing from an earlier read.
    facts = RunRecordFacts();
    for (const auto& [pKey, pText] : kTexts) {
        facts.*pText = JsonText(record, pKey);
    }
    // Without a calculator object the model stays nullopt and the settings stay empty.
    if (const Json* pCalculator = MemberAt(record, k::kCalculator, Json::value_t::object)) {
        facts.m_nModel = IntegerAt(*pCalculator, k::calculator::kModel);
        facts.m_Settings = JsonText(*pCalculator, k::calculator::kSettings);
    }
    if (const Json* pOperations = MemberAt(record, k::kOperations, Json::value_t::array)) {
        for (const Json& operation : *pOperations) {
            // An operation that cannot be used is skipped, and the others keep their order.
            if (auto read = OperationOf(operation)) {
                facts.m_Operations.push_back(std::move(*read));
            }
        }
    }
    return 1;
}

}  // namespace lumbra
