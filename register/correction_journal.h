#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "register/protocol_register.h"

// The journal of corrections, "corrections.journal" in the archive root: one
// JSON object (UTF-8) a line for every correction ever made to a protocol of
// the archive, the trace that outlives the register. Lines are appended under
// an exclusive lock, each whole and synced to disk, or not at all.
//
// The lines are a chain: each line's first key "prev" holds the SHA-256 (in
// lower-case hex) of the line before it, its bytes without the line end, and
// the first line of a journal holds kJournalStart. A line edited, put in or
// taken out breaks the chain at the line after it; the register notes the
// number and hash of the last line it took (JournalEnd), so that lines cut
// off the end are seen too. A journal an older program wrote, without
// "prev", is continued: its first chained line holds the hash of its last.

namespace lumbra {

inline constexpr const char* kJournalName = "corrections.journal";
// The "prev" of a journal's first line.
inline constexpr const char* kJournalStart =
    "0000000000000000000000000000000000000000000000000000000000000000";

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

// Appends the line of entry, chained to the journal's last whole line, as
// AppendJournalLine does; end: the line's number and hash.
int AppendJournalEntry(const std::string& journal, const CorrectionEntry& entry, JournalEnd& end,
                       int& nError);
// The line of entry after the line whose hash is previous.
std::string ChainedJournalLine(const CorrectionEntry& entry, const std::string& previous);
// The hash of a line of the journal, without its line end.
std::string JournalLineSha256(std::string_view line);
// The whole lines of a journal's text, without their line ends.
std::vector<std::string_view> JournalLines(std::string_view text);

// The journal's lines as the chain checks them.
struct JournalChain {
    std::vector<std::string> m_Hashes;  // of each whole line, the first at 0
    // The corrections, each with the number of its line.
    std::vector<std::pair<int64_t, CorrectionEntry>> m_Entries;
    int64_t m_nChainedFrom = 0;  // the first line with "prev"; 0: none
    int64_t m_nBrokenAt = 0;     // the first line where the chain breaks; 0: whole
    std::string m_Why;
};
// Walks the journal's chain; a journal that does not exist is an empty one.
// 0 with the errno value when it cannot be read.
int CheckJournalChain(const std::string& journal, JournalChain& chain, int& nError);

// Enters a correction of the journal into the register with the end of the
// journal its line makes (the line that holds its kept version), in one
// transaction.
int EnterCorrection(CProtocolRegister& reg, const CorrectionEntry& entry, std::string& error);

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
