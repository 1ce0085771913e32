#pragma once

#include <string>
#include <string_view>

#include "documents/protocol_text.h"
#include "documents/report_date.h"
#include "platform/text.h"

// The texts by which the generator composes a protocol's records and by which
// the archive and the editor find them again (Windows-1251), and the date
// texts of the signature, the archive's day folders and its file names.
//
//     header:    "зав. № <U>" + 5 × "&nbsp;" + number + 6 × "&nbsp;" + "</U>" "<NOBR>"
//     signature: "Инженер ОТК <U>&nbsp;&nbsp;<U>" (or "Поверитель ...")
//                + 3 × "&nbsp;" + surname + 11 × "&nbsp;" + "</U>&nbsp;&nbsp;</U>"

namespace lumbra {

// The serial-number record: from its first marker to the first end after it.
inline constexpr std::string_view kSerialMarker = "зав. №"_w;
inline constexpr std::string_view kSerialEnd = "<NOBR>";
inline constexpr int kSerialNbspBefore = 5;
inline constexpr int kSerialNbspAfter = 6;

// The model stands between this marker and the serial-number record.
inline constexpr std::string_view kModelMarker = "модель"_w;

// The start markers of the three surname records; the surname ends at the
// first "</U>" after its marker. Kind 0 is found in older protocols only.
inline constexpr std::string_view kFamilyMarkerPoverkuProizvodil = "Поверку производил <U>"_w;
inline constexpr std::string_view kFamilyMarkerOtk = "Инженер ОТК <U>&nbsp;&nbsp;<U>"_w;
inline constexpr std::string_view kFamilyMarkerPoverka = "Поверитель <U>&nbsp;&nbsp;<U>"_w;
inline constexpr int kFamilyNbspBefore = 3;
inline constexpr int kFamilyNbspAfter = 11;

inline constexpr std::string_view kUnderlineStart = "<U>";
inline constexpr std::string_view kUnderlineEnd = "</U>";

// text in an underline with nBefore and nAfter "&nbsp;" around it.
inline std::string Underlined(std::string_view text, int nBefore, int nAfter) {
    return std::string(kUnderlineStart) + Nbsp(nBefore) + std::string(text) + Nbsp(nAfter) +
           std::string(kUnderlineEnd);
}

// What follows "зав. № " up to "<NOBR>": the underlined number, written as
// typed text (EscapeTypedText).
inline std::string SerialRecordValue(std::string_view number) {
    return Underlined(EscapeTypedText(number), kSerialNbspBefore, kSerialNbspAfter);
}

// What stands between a surname marker and the "</U>" that ends the record,
// the surname written as typed text.
inline std::string FamilyRecordValue(std::string_view family) {
    return Nbsp(kFamilyNbspBefore) + EscapeTypedText(family) + Nbsp(kFamilyNbspAfter);
}

// The mark in the head of every document the program makes that is not a
// protocol (the statistics report). Such a document may be shown, printed
// and made into PDF, but it is never filed into the archive nor corrected as
// a protocol. Typed text in a protocol is written with "<" as "&lt;", so no
// protocol holds it.
inline constexpr std::string_view kNotProtocolMark =
    "<meta name=\"lumbra-document\" content=\"report\">";

// Whether a document's text may be filed or corrected as a protocol.
inline bool IsProtocolText(std::string_view text) {
    return text.find(kNotProtocolMark) == std::string_view::npos;
}

// The mode folders of the archive (UTF-8 folder names).
inline constexpr const char* kOtkFolder = "ОТК";
inline constexpr const char* kPoverkaFolder = "ПОВЕРИТЕЛЬ";

// Day, month and year in decimal without leading zeros: "1-3-2006". The
// signature's date, the archive's day folder and the date of a file name.
inline std::string DateText(const ReportDate& date) {
    return std::to_string(date.m_nDay) + "-" + std::to_string(date.m_nMonth) + "-" +
           std::to_string(date.m_nYear);
}

}  // namespace lumbra
