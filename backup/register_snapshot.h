#pragma once

#include <string>
#include <vector>

#include "register/protocol_register.h"

// The rows of one archive in the register, as one moment of it: every table
// the register keeps of an archive, each row's values as the text both
// engines give (NULL as null), so that rows taken from either engine load
// into either.
//
// In a copy they are JSON lines, one file a table ("register/protocols.jsonl",
// "register/protocol_elements.jsonl", "register/corrections.jsonl",
// "register/archive_folders.jsonl"): each line one row, an object of column
// name and value (a text, or null).

namespace lumbra {

struct TableRows {
    std::string m_Name;
    std::vector<std::string> m_Columns;
    SqlRows m_Rows;

    // The index of a column; -1 when the table has none of that name.
    int Column(const std::string& name) const;
};

struct RegisterSnapshot {
    std::vector<TableRows> m_Tables;  // in the order of kSnapshotTables

    const TableRows* Table(const std::string& name) const;
};

// The tables that hold an archive's rows, in the order they load.
inline constexpr const char* kSnapshotTables[] = {"protocols",      "protocol_elements",
                                                  "corrections",    "archive_folders",
                                                  "protocols_gone", "journal_ends"};
inline constexpr const char* kSnapshotFolder = "register";

// A SQLite register copied whole through SQLite's online backup, in one read
// transaction (others go on saving and correcting meanwhile), into the new
// file copy; snapshot gets the rows of archive from that copy, which is left
// in rollback-journal mode so that opening it later adds no files beside it.
int CopySqliteRegister(const std::string& source, const std::string& copy,
                       const std::string& archive, RegisterSnapshot& snapshot, std::string& error);

// The rows of archive in one read transaction of connection (either engine).
int TakeRegisterRows(ISqlConnection& connection, const std::string& archive,
                     RegisterSnapshot& snapshot, std::string& error);

// A table's rows as JSON lines, and back.
std::string TableJsonLines(const TableRows& table);
int ParseTableJsonLines(const std::string& text, TableRows& table, std::string& error);

// Whether the register holds any row of archive.
int HoldsArchive(ISqlConnection& connection, const std::string& archive, bool& bHolds,
                 std::string& error);

// Enters the snapshot's rows into the register as rows of archive, in one
// write transaction: all or none. Rows keep their ids where the register
// holds no row of the table yet (an empty register), and get new ones (with
// the elements following their protocol) otherwise. The transaction first
// waits for any other that writes those tables to end, then looks again
// whether the register holds rows of archive: when it does (bHeld), nothing
// is entered. So a restore killed while its commit was under way, which the
// server may still be ending when the next restore looks, is found as
// entered instead of entered twice.
int LoadRegisterRows(ISqlConnection& connection, const RegisterSnapshot& snapshot,
                     const std::string& archive, bool& bHeld, std::string& error);

}  // namespace lumbra
