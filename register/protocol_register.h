#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/report_words.h"
#include "register/sql_connection.h"

// The protocol register: an index over the archive's files. The dated
// folder tree and its .htm files stay the archive and its source of truth;
// the register only finds them quickly and keeps the history of their
// corrections. Each entry says which archive it belongs to (the host and the
// archive root), so that the benches of a lab can share one register.
//
// The register is SQLite by default (one file in the per-user data folder,
// no set-up) or a PostgreSQL database named by a connection string; the
// schema is the same on both, created and migrated by the program.
//
// Texts in the register are UTF-8 (converted from the protocols' Windows-1251
// when indexed); paths of protocols are relative to the archive root with "/"
// between the levels. No call shows a message: a failure returns 0 with a
// text for the message in error (never holding a password).

namespace lumbra {

inline constexpr int kRegisterSchemaVersion = 6;

// Where the register is: the setting Register of the section "Lumbra".
struct RegisterLocation {
    SqlEngine m_Engine = SqlEngine::kSqlite;
    std::string m_Target;  // the SQLite file, or the PostgreSQL connection string
};

// An empty setting means the SQLite register in the per-user data folder;
// any other text is a PostgreSQL connection string.
RegisterLocation RegisterLocationOf(const std::string& setting);
// The location for messages: the SQLite file, or the connection string
// without its password.
std::string RegisterLocationText(const RegisterLocation& location);

// A protocol's result as the register keeps it (RegisterProtocol's and the
// filter's m_Result): every checked value in tolerance, or not.
enum class ProtocolResult { kPassed, kFailed };
// "passed", "failed".
const char* ProtocolResultWord(ProtocolResult result);
std::optional<ProtocolResult> ProtocolResultOfWord(std::string_view word);

// Where the allowed range of an element came from (RegisterElement's
// m_RangeSource): the run record, the catalogue's tables for the model and
// operation (a protocol without a record), or neither. An element entered
// before the register kept ranges has none of these until `archive rebuild`
// reads its protocol again.
enum class RangeSource { kRecord, kCatalogue, kNone };
// "record", "catalogue", "none".
const char* RangeSourceWord(RangeSource source);
// An element's verdict (RegisterElement::m_Verdict) as a person reads it, in
// UTF-8: "в допуске", "вне допуска", "не проверялось"; another word as it is.
std::string VerdictShown(const std::string& verdict);

struct RegisterElement {
    int m_nOperation = 0;  // 1..4
    int m_nSlot = 0;       // 0..49
    std::string m_Name;
    std::string m_Value;  // as the protocol prints it
    std::string m_Unit;
    std::string m_Verdict;  // "inRange", "outOfRange" or "notChecked"
    // The value's number; nullopt when its text is none (empty, or a text
    // that is no decimal number as a whole).
    std::optional<double> m_Number = std::nullopt;
    // The allowed range it was checked against, both ends included, with
    // the bounds' texts as printed; nullopt and empty when there is none.
    std::optional<double> m_Low = std::nullopt;
    std::optional<double> m_High = std::nullopt;
    std::string m_LowText = {};
    std::string m_HighText = {};
    std::string m_RangeSource = {};  // RangeSourceWord; empty when not yet read
};

struct RegisterProtocol {
    std::string m_Archive;  // "host:/archive/root"
    std::string m_Path;     // relative to the archive root
    std::string m_Sha256;
    int64_t m_nSize = 0;
    int64_t m_nMtimeNs = 0;
    std::string m_Serial;
    std::optional<int> m_nModel;
    std::string m_Mode;     // ReportModeWord
    std::string m_SavedAt;  // local time with offset
    int m_nSavedDay = 0;    // yyyymmdd
    int64_t m_nSavedUtc = 0;
    std::string m_Surname;
    std::string m_Result;  // ProtocolResultWord
    std::string m_Source;  // "record": with a run record; "file": from the protocol alone
    std::vector<RegisterElement> m_Elements;
    // The hash of the bytes the program last wrote to the file, or took on
    // purpose (archive rebuild --accept); when another than m_Sha256, the
    // file was changed outside the program. Empty in an entry about to be
    // stored: the register keeps the one it holds.
    std::string m_WrittenSha256 = {};

    bool ChangedOutside() const { return !m_WrittenSha256.empty() && m_WrittenSha256 != m_Sha256; }
};

// Every field that is set must match. The surname matches as a part, without
// regard to case; the others exactly. Days are yyyymmdd, both ends included.
struct RegisterFilter {
    std::optional<std::string> m_Serial = std::nullopt;
    std::optional<int> m_nFromDay = std::nullopt;
    std::optional<int> m_nToDay = std::nullopt;
    std::optional<std::string> m_Surname = std::nullopt;
    std::optional<std::string> m_Mode = std::nullopt;
    std::optional<std::string> m_Result = std::nullopt;
};

// One checked value as the statistics read it: the entry of its protocol
// (without its elements) and the element. Returns false to stop the stream.
using RegisterValueSink =
    std::function<bool(const RegisterProtocol& protocol, const RegisterElement& element)>;
// Each protocol of the stream before its values (also one without any);
// returns false to stop the stream.
using RegisterProtocolSink = std::function<bool(const RegisterProtocol& protocol)>;

// A characteristic of the protocols: one element of one operation (the
// element's name names its quantity, channel and heat input), as the
// protocols' tables have it; m_Unit is the unit its values were printed in.
struct RegisterCharacteristic {
    int m_nOperation = 0;
    int m_nSlot = 0;
    std::string m_Name;
    std::string m_Unit;
};

// The field of the correction that takes the bytes of a protocol changed
// outside the program on purpose (archive rebuild --accept); its m_Kept is a
// name of its own, with no file.
inline constexpr const char* kAcceptedField = "accepted";

struct CorrectionEntry {
    std::string m_Archive;
    std::string m_Path;
    std::string m_At;  // local time with offset
    int64_t m_nAtUtc = 0;
    std::string m_User;   // the operating-system user
    std::string m_Host;   // the host name
    std::string m_Field;  // CorrectedFieldWord
    std::string m_OldValue;
    std::string m_NewValue;
    std::string m_ShaBefore;
    std::string m_ShaAfter;
    std::string m_Kept;  // the previous version, relative to the archive root

    bool KeepsVersion() const { return m_Field != kAcceptedField; }
};

// A line of the journal of corrections: its number from 1 and the SHA-256
// of its bytes without the line end.
struct JournalEnd {
    int64_t m_nLine = 0;
    std::string m_Sha256;
};

struct RebuildCounts {
    int m_nIndexed = 0;    // files read and indexed anew
    int m_nUnchanged = 0;  // files the register held as they are
    int m_nDropped = 0;    // entries whose files are gone
    // Files the walk met and could not index, each as "path: why" (a link
    // that loops, a name that is not UTF-8); the rest is indexed all the same.
    std::vector<std::string> m_Skipped;
};

class CProtocolRegister {
  public:
    // Opens the register, creating or migrating its schema, for the archive
    // below archiveRoot (the setting ArchCatalog).
    static std::unique_ptr<CProtocolRegister> Open(const RegisterLocation& location,
                                                   const std::string& archiveRoot,
                                                   std::string& error);
    // Over a connection made elsewhere (the tests' older schemas).
    static std::unique_ptr<CProtocolRegister> Open(std::unique_ptr<ISqlConnection> connection,
                                                   const std::string& archiveRoot,
                                                   std::string& error);

    ISqlConnection& Connection() { return *m_pConnection; }
    const std::string& Archive() const { return m_Archive; }
    const std::string& ArchiveRoot() const { return m_Root; }

    // The path of a file below the archive root relative to it; 0 when the
    // file is not in the archive (or does not exist).
    int RelativePath(const std::string& path, std::string& relative) const;
    // The file of an entry of this archive.
    std::string AbsolutePath(const std::string& relative) const;

    // Indexes the protocol at path (in the archive). With savedAt the entry
    // gets that time of saving; without, an entry already held keeps its own
    // and a new one takes it from the day folder and the file's time. With
    // bWritten the program wrote these bytes itself (a save, a correction)
    // or takes them on purpose; without, an entry already held keeps the
    // bytes last written, and a file that differs from them shows as changed
    // outside the program.
    int IndexFile(const std::string& path, std::optional<std::time_t> savedAt, std::string& error,
                  bool bWritten = false);
    // Drops the entry of a file of this archive; the bytes last written of
    // it are remembered as gone (GoneEntries) until its file is indexed
    // again.
    int Drop(const std::string& relative, std::string& error);
    // The entries dropped because their files were gone, by relative path,
    // with the hash of the bytes last written.
    int GoneEntries(std::map<std::string, std::string>& gone, std::string& error);

    // Walks the mode folders of the archive: indexes every protocol that is
    // new or whose size or time changed (one whose hash is the same only gets
    // its new size and time), and drops the entries whose files are gone. A
    // walk that fails part way returns 0 and drops nothing.
    //
    // nReaders threads read, hash and parse the files (0: one a processor
    // the process may run on), in the order of the walk, and this thread
    // writes what they read: the register is the same whatever their
    // number. Into a register that holds no protocol at all, the rows go in
    // as plain inserts in one transaction, with the indexes of the table of
    // protocols made again after them.
    int Rebuild(RebuildCounts& counts, std::string& error, int nReaders = 0);

    // The matches, newest first. The archive's folders whose time is new are
    // taken in first (CFolderCatchUp: files filed or removed behind the
    // register's back; quiet day folders are not looked at), and the matches'
    // files are checked, so that no match is shown as it was (a rewrite of
    // the same size within the same time stamp goes unseen).
    int Find(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
             std::string& error);
    // The entry of one file of this archive, with its elements; 0 in found
    // when the register has none.
    int Entry(const std::string& relative, std::optional<RegisterProtocol>& found,
              std::string& error);

    // Enters a correction; one the register holds already (the same file and
    // kept version) is left as it is. With pEnd, in the same transaction the
    // register notes that the journal reaches that line at least
    // (NoteJournalEnd).
    int AddCorrection(const CorrectionEntry& entry, std::string& error,
                      const JournalEnd* pEnd = nullptr);
    // The end of the journal of corrections the register knows: the number
    // of its last line taken (from 1) and that line's hash; a later line
    // replaces an earlier one, never the other way. m_nLine 0: none noted.
    int NoteJournalEnd(const JournalEnd& end, std::string& error);
    int ReadJournalEnd(JournalEnd& end, std::string& error);
    // Whether the register holds the correction of a file of this archive
    // that kept this version (a kept version's name is unique to its
    // correction).
    int HasCorrection(const std::string& relative, const std::string& kept, bool& bHas,
                      std::string& error);
    // The corrections of a file of this archive, oldest first.
    int History(const std::string& relative, std::vector<CorrectionEntry>& entries,
                std::string& error);

    // The matches as the register holds them, newest first, without the walk
    // of Find: for a caller that checks the files of the entries it shows
    // (register_rows.h) and walks the archive apart from the answer.
    int FindHeld(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
                 std::string& error);

    // Every element of every protocol that matches filter (the filters of
    // Find), one at a time: the protocols oldest first (by time of saving),
    // each protocol's elements by operation and slot. The folders of this
    // archive whose time is new are taken in first, as by Find. Only a page
    // of protocols and their elements is held at once, whatever the number
    // of matches; a protocol entered or changed while the stream runs is
    // seen or not. Returns 1 also when sink stopped the stream. With
    // eachProtocol, every protocol goes to it before its values.
    int ForEachValue(const RegisterFilter& filter, const RegisterValueSink& sink,
                     std::string& error, const RegisterProtocolSink& eachProtocol = {});
    // The characteristics checked in at least one protocol that matches
    // filter, by operation and slot: one aggregate in the database, with the
    // catch-up of Find first.
    int Characteristics(const RegisterFilter& filter, std::vector<RegisterCharacteristic>& found,
                        std::string& error);

    // Takes in the archive's folders whose time is new, as Find does first:
    // for a caller that then reads the matches through statements of its own
    // over MatchCondition (the statistics' aggregates).
    int TakeInNew(std::string& error);

  private:
    CProtocolRegister(std::unique_ptr<ISqlConnection> connection, std::string root);
    // Takes in the archive's folders whose time is new (CFolderCatchUp);
    // nothing when the archive root is not there (a share not mounted), and
    // bRootThere says so.
    int CatchUp(bool& bRootThere, std::string& error);
    int Query(const RegisterFilter& filter, std::vector<RegisterProtocol>& found,
              std::string& error);

    std::unique_ptr<ISqlConnection> m_pConnection;
    std::string m_Root;     // absolute, without symbolic links
    std::string m_Archive;  // "host:" + m_Root
};

// The path of an existing file of the archive below root relative to it; 0
// when the file is elsewhere or does not exist. A file is in the archive when
// the path given lies below the root (as set, or without its symbolic links),
// or when its real path lies below the real root or below the real folder a
// mode folder leads to (a mode folder on another disk); its relative path is
// then the one below the root, through the mode folder. The walk of Rebuild
// names files by the same relative paths.
int RelativeToRoot(const std::string& root, const std::string& path, std::string& relative);

// The condition after "FROM protocols" that selects filter's matches
// ("WHERE ..."), put together from fixed parts only, with its values
// appended to params. Its columns are the protocols' alone, unqualified:
// it also stands after a join with the elements, whose columns have other
// names.
std::string MatchCondition(const RegisterFilter& filter, std::vector<SqlValue>& params);

// Creates or migrates the schema to version nUpTo; the tests make older
// registers with it.
int MigrateRegister(ISqlConnection& connection, int nUpTo, std::string& error);

// The operating-system user and the host name, for history entries.
std::string OsUserName();
std::string HostName();

}  // namespace lumbra
