/*
 * Turns one protocol file into the entry the register keeps of it. ReadProtocolFacts reads the
 * file, takes its identity (digest, serial number, family, mode) from text and path, and then
 * looks for the run record beside it. A record that belongs to the protocol supplies the result,
 * the model and the elements; otherwise ReadPrintedElements and the strike-out marks supply them.
 * Ranges come from the record where it has both bounds, else from the catalogue. Protocol texts
 * are Windows-1251 and are converted on their way into the entry, while the record's texts are
 * already UTF-8.
 */
#include "register/protocol_facts.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "catalogue/allowed_range.h"
#include "documents/protocol_markers.h"
#include "documents/protocol_values.h"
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

// The catalogue's range of an element (Windows-1251 name), or none.
void SetCatalogueRange(RegisterElement& element, const std::string& cp1251Name,
                       std::optional<int> nModel) {
    // The lookup depends on the element's operation and the model, so element.m_nOperation must be
    // set before the call. Without a match the bounds stay as they were and only the source says
    // that there is no range.
    std::optional<AllowedRange> range = CatalogueRange(cp1251Name, element.m_nOperation, nModel);
    if (!range) {
        element.m_RangeSource = RangeSourceWord(RangeSource::kNone);
        return;
    }
    element.m_Low = range->m_Low;
    element.m_High = range->m_High;
    element.m_LowText = RegisterText(range->m_LowText);
    element.m_HighText = RegisterText(range->m_HighText);
    element.m_RangeSource = RangeSourceWord(RangeSource::kCatalogue);
}

// The record's range of an element when it has both bounds, else the
// catalogue's.
void SetRecordedRange(RegisterElement& element, const RecordedElementFacts& facts,
                      std::optional<int> nModel) {
    // One bound alone is not used: with a lower and no upper, both come from the catalogue, so a
    // range never mixes two sources. The name goes back to Windows-1251, the form the catalogue is
    // asked in.
    if (!facts.m_Lower || !facts.m_Upper) {
        SetCatalogueRange(element, Utf8ToCp1251(facts.m_Name), nModel);
        return;
    }
    element.m_Low = facts.m_Lower;
    element.m_High = facts.m_Upper;
    element.m_LowText = facts.m_LowerText;
    element.m_HighText = facts.m_UpperText;
    element.m_RangeSource = RangeSourceWord(RangeSource::kRecord);
}

// The elements the protocol prints, for a protocol without its record.
void ReadPrintedElements(const std::string& text, RegisterProtocol& entry) {
    // entry.m_nModel must be final before this runs, as the catalogue's ranges are chosen by it.
    // The catalogue is asked with the printed name as it stands, not with the converted one.
    for (const PrintedValue& printed : ReadPrintedValues(text)) {
        RegisterElement element{
            printed.m_nOperation,         printed.m_nSlot,
            RegisterText(printed.m_Name), RegisterText(printed.m_Value),
            RegisterText(printed.m_Unit), printed.m_bStruck ? "outOfRange" : "inRange"};
        element.m_Number = NumberOfValueText(element.m_Value);
        SetCatalogueRange(element, printed.m_Name, entry.m_nModel);
        entry.m_Elements.push_back(std::move(element));
    }
}

// The first level below the root names the mode.
std::string ModeOfPath(const std::string& relative, FamilyKind kind) {
    // A path without a slash gives the whole file name here, which matches neither folder; the
    // mode then follows the family kind, with kPoverka for any kind but kOtk.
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
    // The error number stays local: a record that cannot be read is no failure of the protocol.
    int nError = 0;
    if (!ReadWholeFile(CompanionPath(path, kRecordExtension), bytes, nError)) {
        return false;
    }
    // With exceptions switched off, broken JSON gives a discarded value, and it is left to the
    // checks below to turn it down.
    Json record = Json::parse(bytes, nullptr, false);
    RunRecordFacts facts;
    if (!ReadRunRecord(record, facts) || !RecordIsOfProtocol(record, text)) {
        return false;  // unreadable, or another run's
    }
    // Only a run that wrote its protocol has the protocol's result.
    std::optional<RunResult> result = RunResultOfWord(facts.m_Result);
    // An unknown word gives no result, which is unequal to both and so ends here too. Nothing has
    // been written to entry up to this point, so the caller can fall back to the protocol's text
    // with a clean start.
    if (result != RunResult::kPassed && result != RunResult::kOutOfTolerance) {
        return false;
    }
    entry.m_Result = ProtocolResultWord(result == RunResult::kPassed ? ProtocolResult::kPassed
                                                                     : ProtocolResult::kFailed);
    entry.m_nModel = facts.m_nModel;
    for (const RecordedOperationFacts& operation : facts.m_Operations) {
        for (const RecordedElementFacts& element : operation.m_Elements) {
            // An element the record marks "absent" has no place among the entry's elements.
            if (element.m_Verdict != "absent") {
                RegisterElement stored{operation.m_nNumber, element.m_nSlot, element.m_Name,
                                       element.m_ValueText, element.m_Unit,  element.m_Verdict};
                stored.m_Number = NumberOfValueText(stored.m_Value);
                SetRecordedRange(stored, element, entry.m_nModel);
                entry.m_Elements.push_back(std::move(stored));
            }
        }
    }
    return true;
}

// Nanoseconds since the epoch in one number: 2 s and 5 ns give 2000000005. The seconds are widened
// before the multiplication, which would overflow a 32-bit type.
int64_t MtimeNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// The whole text must be a number once the spaces around it are gone: " 12.5 " gives 12.5, while
// "12.5 V" and "12,5" give none because from_chars stops early. from_chars ignores the locale, so
// the decimal sign is the point everywhere. It also reads "inf" and "nan", which the isfinite test
// turns down.
std::optional<double> NumberOfValueText(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    double value = 0.0;
    auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Size and time in the same units as ReadProtocolFacts stores them, so the two can be compared
// without reading the file. Returns 0 for a missing file or one that is not regular, and then
// leaves both outputs alone.
int FileStamp(const std::string& path, int64_t& nSize, int64_t& nMtimeNs) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    nSize = st.st_size;
    nMtimeNs = MtimeNs(st);
    return 1;
}

int ReadProtocolFacts(const std::string& path, const std::string& relative, RegisterProtocol& entry,
                      int& nError, bool bRecordThere) {
    std::string text;
    struct stat st {};
    // A file that cannot be read leaves entry untouched, with the reason in nError.
    if (!ReadWholeFile(path, text, nError, &st)) {
        return 0;
    }
    entry.m_nSize = st.st_size;
    entry.m_nMtimeNs = MtimeNs(st);
    entry.m_Path = relative;
    // The digest is of the file's bytes as read, before any conversion.
    entry.m_Sha256 = Sha256Hex(text);
    std::string serial;
    entry.m_Serial = FindSerialNumber(text, serial) ? RegisterText(serial) : std::string();
    FamilyRecord family = FindFamily(text);
    entry.m_Surname = RegisterText(family.m_Family);
    entry.m_Mode = ModeOfPath(relative, family.m_Kind);
    // The entry may come with values from an earlier use; old elements would be mixed with the new
    // ones, and an old model would keep the text from being searched for its own.
    entry.m_Elements.clear();
    entry.m_nModel.reset();
    // When the caller knows there is no record, bRecordThere saves the attempt to open it.
    const bool bRecord = bRecordThere && ReadRecordFacts(path, text, entry);
    int nModel = 0;
    // The record's model wins; the text is searched only when there is no record or it names no
    // model. This has to come before ReadPrintedElements, which needs the model.
    if (!entry.m_nModel && FindModel(text, nModel)) {
        entry.m_nModel = nModel;
    }
    if (bRecord) {
        entry.m_Source = "record";
    } else {
        entry.m_Source = "file";
        // The generator strikes out every value out of tolerance.
        entry.m_Result = ProtocolResultWord(text.find("<STRIKE>") != std::string::npos
                                                ? ProtocolResult::kFailed
                                                : ProtocolResult::kPassed);
        ReadPrintedElements(text, entry);
    }
    return 1;
}

}  // namespace lumbra
