#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "register/protocol_register.h"

// The journal of corrections, "corrections.journal" in the archive root: one
// JSON object (UTF-8) a line for every correction ever made to a protocol of
// the archive, the trace that outlives the register. Lines are appended under
// an exclusive lock, each whole and synced to disk, or not at all.

namespace lumbra {

inline constexpr const char* kJournalName = "corrections.journal";

// The journal line of a correction, and the object it is written from.
nlohmann::ordered_json JournalObject(const CorrectionEntry& entry);
std::string JournalLine(const CorrectionEntry& entry);
// The correction a journal object (or an intent, which carries "atUtc" too)
// describes; 0 when it is not one. m_Archive is left as it was.
int EntryOfJournalObject(const nlohmann::json& object, CorrectionEntry& entry);

// Appends one line to the journal under an exclusive lock, synced to disk.
// Under the lock the end of the file is where the line goes: a line that
// cannot be written whole (a full disk) is cut off again, and a last line
// that a killed writer left without its end is cut off first when it is no
// whole object, ended when it is. Returns 0 with the errno value in nError.
int AppendJournalLine(const std::string& journal, const std::string& line, int& nError);

// Makes sure the journal can take a line of nBytes before a correction
// changes anything: that it can be opened for appending and that the disk
// has room for the line (reserved beyond the end of the file where the file
// system can reserve). Returns 0 with the errno value in nError.
int PrepareJournal(const std::string& journal, std::size_t nBytes, int& nError);

// Every correction the journal records, oldest first; lines that are no
// correction (cut off by an older program) are passed over. A journal that
// does not exist records none.
int ReadJournal(const std::string& journal, std::vector<CorrectionEntry>& entries, int& nError);

// Whether the journal holds the line of the correction that kept this
// version (the kept version's name is unique to a correction).
int JournalHolds(const std::string& journal, const std::string& kept, bool& bHolds, int& nError);

// Enters into the register every correction of its archive that the journal
// (in the archive root) records and the register lacks: the history of a
// register that was lost, emptied or restored from an older copy. nTaken
// counts them.
int TakeHistoryFromJournal(CProtocolRegister& reg, int& nTaken, std::string& error);

}  // namespace lumbra
