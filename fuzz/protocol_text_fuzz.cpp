// Fuzz target: the readers and the corrections of stored protocols, over the
// text of an arbitrary file (Windows-1251 bytes, the whole input), and the
// decoding of the report view's location.
//
// The new values are plain digits (the serial number, as the number field
// lets through) and plain letters (the surname), chosen from the input's
// length, so that the rules below hold whether or not typed texts are written
// with entities:
//  - a correction succeeds exactly when its record is found, and changes
//    nothing outside the record's span (the serial number from "зав. №" up to
//    "<NOBR>", the surname between its kind's start marker and "</U>");
//  - after a correction the lookup reads the new value back (the surname for
//    the kind the lookup found before), and the same correction a second time
//    leaves the text as it is;
//  - a failed correction leaves the text as it was;
//  - the file name suggested for the serial number read out of the text is
//    one name inside the day folder (no "/", no zero byte, within the name
//    limit), and forcing the extension keeps the folder and ends in ".htm";
//  - the location decoding fails with exactly one message and leaves the file
//    untouched, or succeeds silently; a path written with every byte but "/"
//    escaped decodes to the path itself.

#include <cstdio>
#include <string>
#include <string_view>

#include "documents/report_archive.h"
#include "documents/report_editor.h"
#include "documents/shown_file.h"
#include "fuzz/fuzz_input.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra::fuzz {
namespace {

CMessageRecorder& Recorder() {
    static CMessageRecorder recorder;
    static CScopedMessageSink installed(recorder);
    return recorder;
}

// The records as a stored protocol holds them: where a record's span starts
// and the marker that ends it.
struct RecordMarkers {
    std::string_view m_Start;
    std::string_view m_End;
    bool m_bStartInSpan;  // the serial record replaces its start marker too
};

const RecordMarkers kSerialRecord{"зав. №"_w, "<NOBR>", true};
const RecordMarkers kFamilyRecords[] = {
    {"Поверку производил <U>"_w, "</U>", false},
    {"Инженер ОТК <U>&nbsp;&nbsp;<U>"_w, "</U>", false},
    {"Поверитель <U>&nbsp;&nbsp;<U>"_w, "</U>", false},
};
constexpr FamilyKind kKinds[] = {FamilyKind::kPoverkuProizvodil, FamilyKind::kOtk,
                                 FamilyKind::kPoverka};

// The span [from, to) a correction replaces; false when the record is missing.
bool FindSpan(const std::string& text, const RecordMarkers& record, size_t& from, size_t& to) {
    const size_t start = text.find(record.m_Start);
    if (start == std::string::npos) {
        return false;
    }
    const size_t end =
        text.find(record.m_End, start + (record.m_bStartInSpan ? 0 : record.m_Start.size()));
    if (end == std::string::npos) {
        return false;
    }
    from = record.m_bStartInSpan ? start : start + record.m_Start.size();
    to = end;
    return true;
}

// The corrected text keeps what lies outside the span and holds the value in
// its place.
void CheckOutsideKept(const std::string& before, const std::string& after, size_t from, size_t to,
                      const std::string& value) {
    const size_t tail = before.size() - to;
    FUZZ_CHECK(after.size() >= from + tail);
    FUZZ_CHECK(after.compare(0, from, before, 0, from) == 0);
    FUZZ_CHECK(after.compare(after.size() - tail, tail, before, to, tail) == 0);
    FUZZ_CHECK(std::string_view(after).substr(from, after.size() - tail - from).find(value) !=
               std::string_view::npos);
}

void CheckFileName(const std::string& serial) {
    const std::string name = CReportArchive::SuggestedFileName(serial, 3, {1, 3, 2006});
    FUZZ_CHECK(name.size() <= kMaxSuggestedNameBytes);
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    const std::string folder = "/archive/ОТК/1-3-2006/";
    const std::string path = CReportArchive::WithHtmExtension(folder + name);
    FUZZ_CHECK(path.size() > folder.size() + 4 && path.compare(0, folder.size(), folder) == 0);
    FUZZ_CHECK(path.compare(path.size() - 4, 4, ".htm") == 0);
}

void CheckSerialCorrection(const std::string& text, const std::string& serial) {
    std::string found;
    const int bFound = FindSerialNumber(text, found);
    if (bFound) {
        CheckFileName(found);
    }
    size_t from = 0;
    size_t to = 0;
    FUZZ_CHECK(bFound == (FindSpan(text, kSerialRecord, from, to) ? 1 : 0));
    std::string corrected = text;
    const int bReplaced = ReplaceSerialNumber(corrected, serial);
    FUZZ_CHECK(bReplaced == bFound);
    if (!bReplaced) {
        FUZZ_CHECK(corrected == text);
        return;
    }
    CheckOutsideKept(text, corrected, from, to, serial);
    std::string readBack;
    FUZZ_CHECK(FindSerialNumber(corrected, readBack) == 1);
    FUZZ_CHECK(readBack == serial);
    std::string again = corrected;
    FUZZ_CHECK(ReplaceSerialNumber(again, serial) == 1);
    FUZZ_CHECK(again == corrected);
}

void CheckFamilyCorrections(const std::string& text, const std::string& family) {
    const FamilyRecord found = FindFamily(text);
    bool bAnyKind = false;
    for (int k = 0; k < 3; ++k) {
        size_t from = 0;
        size_t to = 0;
        const bool bSpan = FindSpan(text, kFamilyRecords[k], from, to);
        // The lookup takes the first kind whose record is complete.
        if (!bAnyKind && bSpan) {
            FUZZ_CHECK(found.m_Kind == kKinds[k]);
        }
        bAnyKind = bAnyKind || bSpan;
        std::string corrected = text;
        const int bReplaced = ReplaceFamily(corrected, kKinds[k], family);
        FUZZ_CHECK(bReplaced == (bSpan ? 1 : 0));
        if (!bReplaced) {
            FUZZ_CHECK(corrected == text);
            continue;
        }
        CheckOutsideKept(text, corrected, from, to, family);
        std::string again = corrected;
        FUZZ_CHECK(ReplaceFamily(again, kKinds[k], family) == 1);
        FUZZ_CHECK(again == corrected);
        if (kKinds[k] == found.m_Kind) {
            const FamilyRecord readBack = FindFamily(corrected);
            FUZZ_CHECK(readBack.m_Kind == found.m_Kind);
            FUZZ_CHECK(readBack.m_Family == family);
        }
    }
    FUZZ_CHECK(bAnyKind == (found.m_Kind != FamilyKind::kNone));
    std::string unchanged = text;
    FUZZ_CHECK(ReplaceFamily(unchanged, FamilyKind::kNone, family) == 0);
    FUZZ_CHECK(unchanged == text);
}

void CheckLocation(const std::string& location) {
    CMessageRecorder& recorder = Recorder();
    recorder.Clear();
    const std::string sentinel = "\x01unchanged";
    std::string file = sentinel;
    const int bDecoded = ShownFileOfLocation(location, file);
    FUZZ_CHECK(recorder.Texts().size() == (bDecoded ? 0u : 1u));
    if (!bDecoded) {
        FUZZ_CHECK(file == sentinel);
    }
    recorder.Clear();
}

// The location the report view gives for a path: "file://", then the path
// with every byte but "/" escaped, in upper or lower case hexadecimal.
void CheckEscapedPath(std::string_view bytes) {
    const std::string path = "/" + std::string(bytes.substr(0, 512));
    std::string location = "file://";
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/') {
            location += '/';
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, i % 2 == 0 ? "%%%02X" : "%%%02x",
                      static_cast<unsigned char>(path[i]));
        location += escape;
    }
    std::string file;
    FUZZ_CHECK(ShownFileOfLocation(location, file) == 1);
    FUZZ_CHECK(file == path);
}

}  // namespace
}  // namespace lumbra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t nSize) {
    using namespace lumbra::fuzz;
    Recorder();
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    static const std::string kSerials[] = {"", "7", "1024", "000987654321"};
    static const std::string kFamilies[] = {"", "Ivanov"_w, "Тест"_w, "ПетровIvanov2"_w};
    CheckSerialCorrection(text, kSerials[nSize % 4]);
    CheckFamilyCorrections(text, kFamilies[(nSize / 4) % 4]);
    CheckLocation(text);
    CheckEscapedPath(text);
    return 0;
}
