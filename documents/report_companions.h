#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The files that go with a run's protocol: the run record (JSON) and the
// frame trace of the lines. They lie beside the protocol under its name with
// their own extension ("TempReport.tmp": "TempReport.json" and
// "TempReport.trace"; "№7 M2 1-3-2006.htm": "№7 M2 1-3-2006.json" and
// "….trace"). Nothing needs them to open or edit a protocol; a protocol
// without them (an older archive) is as good as before.

namespace lumbra {

inline constexpr const char* kRecordExtension = ".json";
inline constexpr const char* kTraceExtension = ".trace";

// The path beside the protocol with the extension: what follows the last dot
// of the last path element is replaced (a name without one gets it added). A
// protocol that has that extension itself keeps it and gets it once more, so
// that a companion never takes the protocol's own place.
std::string CompanionPath(const std::string& protocolPath, std::string_view extension);

// A file that could not be written, for the message that lists them.
struct UnwrittenFile {
    const char* m_pWhat;  // "журнал поверки" or "трасса обмена" (Windows-1251)
    std::string m_Path;  // file-system path
    int m_nError;        // errno value
};

// The words for the two companions in the messages.
const char* RecordWords();
const char* TraceWords();

// The text under key in a JSON object; empty when it is missing or no text.
std::string JsonText(const nlohmann::json& object, const char* pKey);

// Whether a run record tells of the protocol whose bytes these are: its run
// wrote a protocol ("protocol" is not null) and, where the record names the
// protocol's SHA-256 ("protocolSha256", in records since it was added),
// these bytes have it. A record that another run left beside the protocol
// (a run killed between its protocol and its record) is told apart so.
bool RecordIsOfProtocol(const nlohmann::json& record, std::string_view protocolBytes);
// Whether a trace is the one the record names by its SHA-256 ("traceSha256";
// an older record names none and takes any): a run killed part way leaves its
// partial trace beside the previous run's protocol and record.
bool TraceIsOfRecord(const nlohmann::json& record, std::string_view traceBytes);

// Copies the run record and the frame trace of the protocol at fromProtocol
// beside toProtocol, each file replaced as a whole (ReplaceFileContents). A
// companion that fromProtocol does not have is not copied, and a file of its
// name beside toProtocol is removed: it belonged to the protocol replaced.
// A record that is not of the protocol (RecordIsOfProtocol: the run after
// the one that wrote fromProtocol failed, was stopped or was killed) counts
// as absent, and so does the trace beside it: both tell of another run than
// the protocol's. A trace that is not the record's counts as absent too.
// Returns the files that could not be written or removed; shows no message.
std::vector<UnwrittenFile> CopyCompanions(const std::string& fromProtocol,
                                          const std::string& toProtocol);

// The heading, then one line per file: " -<what> \"<path>\" (<system error
// text>)", separated by ";" and ending in "." (Windows-1251).
std::string UnwrittenFilesText(std::string_view heading, const std::vector<UnwrittenFile>& files);

}  // namespace lumbra
