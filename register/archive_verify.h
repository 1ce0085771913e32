#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "register/protocol_register.h"

// The check of this bench's archive against its register and its journal of
// corrections (archive verify, and the register window's "Проверить архив"):
// every protocol file of the mode folders, quiet day folders too, by the
// SHA-256 of its bytes; every kept version under history/; the journal's
// chain and the end of it the register noted. Nothing is changed.

namespace lumbra {

// What the check found of a protocol, a kept version, the journal or the
// register.
enum class VerifyClass {
    kUnchanged,       // the bytes the program last wrote or took on purpose
    kChangedOutside,  // other bytes, which no correction explains
    kMissing,         // the register held it, its file is gone
    kNotInRegister,   // a protocol file the register holds no entry of
    kKeptMissing,     // a correction's kept version is not in history/ as kept
    kJournalBroken,   // the journal's chain breaks at a line
    kJournalCut,      // the journal ends before the end the register noted
    kRegisterDiffers  // the register's entry or correction is not what its file or journal says
};
inline constexpr int kVerifyClasses = 8;

// "unchanged", "changedOutside", "missing", "notInRegister", "keptMissing",
// "journalBroken", "journalCut", "registerDiffers": the keys of --json.
const char* VerifyClassWord(VerifyClass kind);
// The class as a person reads it, in Russian (UTF-8): "без изменений", ...
const char* VerifyClassName(VerifyClass kind);

struct VerifyFinding {
    VerifyClass m_Class = VerifyClass::kUnchanged;
    // Relative to the archive root: the protocol, the kept version, or the
    // journal.
    std::string m_Path;
    int64_t m_nLine = 0;   // the journal's line, from 1; 0 when none
    std::string m_Detail;  // in Russian (UTF-8); empty for an unchanged protocol
};

struct VerifyReport {
    std::string m_Root;
    // One finding for every protocol (the unchanged ones too), then those of
    // the kept versions, the journal and the register.
    std::vector<VerifyFinding> m_Findings;
    // Files that could not be read, each "path: why": they are not checked.
    std::vector<std::string> m_Unreadable;

    int Count(VerifyClass kind) const;
    // Nothing but unchanged protocols, and every file read.
    bool Whole() const;
};

// Checks the archive of reg. 0 with the reason when it could not check at
// all (the archive root not there, the register or the journal unreadable).
int VerifyArchive(CProtocolRegister& reg, VerifyReport& report, std::string& error);

// The report as a text in Russian (UTF-8): each class named with its count,
// each finding but the unchanged protocols on a line of its own, and the
// verdict.
std::string VerifyReportText(const VerifyReport& report);
// Its last line, the verdict: "Архив цел." or "Обнаружено расхождений: N."
// (UTF-8, without the line's end).
std::string VerifyVerdict(const VerifyReport& report);
// Whether the finding names a protocol file that is there to be looked at
// (changed outside the program, or not in the register).
bool VerifyFindingOpens(const VerifyFinding& finding);
// Whether the finding's protocol can be taken as it is on purpose
// (AcceptProtocol): one changed outside the program.
bool VerifyFindingAccepts(const VerifyFinding& finding);
// The report for scripts: {"root", "whole", "counts": {word: n},
// "findings": [{"class", "path", "line", "detail"}] without the unchanged
// protocols, "unreadable": [text]}.
nlohmann::ordered_json VerifyReportJson(const VerifyReport& report);

// Takes the bytes of the protocol at path (a file of the archive) as they
// are: the register holds them as written, and the history gets a
// correction of field kAcceptedField by this user on this host with the
// hashes before (the bytes last written; empty for a file never written)
// and after. A correction, with its intent and its journal line: a kill
// part way is finished by the next program. bNothing: the file was as
// written, and nothing was entered.
int AcceptProtocol(CProtocolRegister& reg, const std::string& path, CorrectionEntry& accepted,
                   bool& bNothing, std::string& error);

}  // namespace lumbra
