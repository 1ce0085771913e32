#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "register/protocol_register.h"
#include "register/sql_connection.h"

// The register's rows and the entries they hold: every statement that reads
// or writes the tables of protocols, their elements and corrections, for
// CProtocolRegister and its archive walk. Each returns 0 with the engine's
// text in error when the statement fails; none begins a transaction.

namespace lumbra {

// The surname as the filter compares it: ASCII and Cyrillic letters in lower
// case.
std::string SurnameKey(const std::string& utf8);

// The time of saving of a protocol the register has not seen saved: its day
// folder's date, at the time of day of the file when that is the same day.
std::time_t SavedTimeOfFile(const std::string& relative, int64_t nMtimeNs);
void SetSavedTime(RegisterProtocol& entry, std::time_t t);

// Which reading of a protocol file the entries written now hold: 1 with the
// values' numbers and ranges. An entry of an older reading (0, from before
// them) is read again by a rebuild even when its file is as it was.
inline constexpr int kProtocolReadVersion = 1;

// Inserts the entry, or replaces the one of its file, with its elements;
// bNew: inserts it, the register holding no entry of its file.
int StoreProtocol(ISqlConnection& connection, const RegisterProtocol& entry, std::string& error,
                  bool bNew = false);
// Inserts the entries of files a register on a server (PostgreSQL) holds
// none of, with their elements, in their order: the rows and ids as
// StoreProtocol would give them one after the other, in three statements.
// The caller holds the table of protocols locked against other writers
// (SHARE ROW EXCLUSIVE), as a fresh rebuild does.
int InsertNewProtocols(ISqlConnection& connection, const std::vector<RegisterProtocol>& entries,
                       std::string& error);
// Whether the register holds no protocol at all (of any archive), nor any
// element.
int HoldsNoProtocol(ISqlConnection& connection, bool& bEmpty, std::string& error);
// Drops the indexes of the table of protocols (not those of its
// constraints), with the statements that make each again in creates; a
// table filled without them is indexed once at the end (CreateIndexes).
int DropProtocolIndexes(ISqlConnection& connection, std::vector<std::string>& creates,
                        std::string& error);
int CreateIndexes(ISqlConnection& connection, const std::vector<std::string>& creates,
                  std::string& error);
// Sets the size and time of the entry's file, whose content is unchanged.
int StoreStamp(ISqlConnection& connection, const RegisterProtocol& entry, std::string& error);

// The time of saving the register holds for a file, copied into entry;
// bHeld says whether it holds the file.
int ReadSavedTime(ISqlConnection& connection, const std::string& archive,
                  const std::string& relative, RegisterProtocol& entry, bool& bHeld,
                  std::string& error);

// What a rebuild compares a file with, by the file's relative path.
struct HeldEntry {
    int64_t m_nSize = 0;
    int64_t m_nMtimeNs = 0;
    std::string m_Sha256;
    std::string m_SavedAt;
    int m_nSavedDay = 0;
    int64_t m_nSavedUtc = 0;
    int m_nReadVersion = 0;
    bool m_bSeen = false;  // the walk met its file
};
using HeldEntries = std::unordered_map<std::string, HeldEntry>;
int ReadHeldEntries(ISqlConnection& connection, const std::string& archive, HeldEntries& held,
                    std::string& error);

// The folders of the archive a find walked, by path relative to the root,
// with their time of change then: every one, or with nChangedSinceNs only
// the folders at the top and those whose noted time is that late or later.
using FolderStamps = std::map<std::string, int64_t>;
int ReadFolderStamps(ISqlConnection& connection, const std::string& archive, FolderStamps& stamps,
                     std::string& error, std::optional<int64_t> nChangedSinceNs = std::nullopt);
int StoreFolderStamp(ISqlConnection& connection, const std::string& archive,
                     const std::string& relative, int64_t nMtimeNs, std::string& error);
// Whether the register holds an entry of the archive whose path begins with
// prefix.
int HoldsEntriesBelow(ISqlConnection& connection, const std::string& archive,
                      const std::string& prefix, bool& bHolds, std::string& error);
int DropFolderStamp(ISqlConnection& connection, const std::string& archive,
                    const std::string& relative, std::string& error);

// The entries (without their elements) that match condition, the text after
// "FROM protocols" made of fixed parts only, with its values in params.
int ReadProtocols(ISqlConnection& connection, const std::string& condition,
                  const std::vector<SqlValue>& params, std::vector<RegisterProtocol>& found,
                  std::string& error);
// The elements of the entries that match condition (as for ReadProtocols,
// without an ORDER BY), the entries in the order of their time of saving,
// each entry's elements in the order of operation and slot: a page of
// entries read at a time, handed to sink one element at a time.
int ReadValues(ISqlConnection& connection, const std::string& condition,
               const std::vector<SqlValue>& params, const RegisterValueSink& sink,
               std::string& error, const RegisterProtocolSink& eachProtocol = {});
// The entry of one file with its elements; none in found when there is none.
int ReadEntry(ISqlConnection& connection, const std::string& archive, const std::string& relative,
              std::optional<RegisterProtocol>& found, std::string& error);

// Inserts a correction; one held already (the same file and kept version)
// stays as it is.
int InsertCorrection(ISqlConnection& connection, const CorrectionEntry& entry, std::string& error);
// The corrections of a file in the order they were made.
int ReadCorrections(ISqlConnection& connection, const std::string& archive,
                    const std::string& relative, std::vector<CorrectionEntry>& entries,
                    std::string& error);

}  // namespace lumbra
