#include "register/protocol_rows.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "platform/local_time.h"
#include "platform/text.h"
#include "register/register_time.h"

// g++ 12 takes a std::string moved into a std::variant for uninitialised
// (a known false alarm of its optimiser with the statements' parameters).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace lumbra {

namespace {

// Element rows in one INSERT.
constexpr size_t kElementBatch = 60;
// Entries read at a time by the values' stream.
constexpr size_t kValuePage = 200;

// Each SELECT's column list, and the names of its columns in the same order
// and the same lines.
// clang-format off
constexpr std::string_view kProtocolColumns =
    "archive, path, sha256, size, mtime_ns, serial, model, mode, saved_at, saved_day, "
    "saved_utc, surname, result, source, written_sha256";
enum class ProtocolColumn : size_t {
    kArchive, kPath, kSha256, kSize, kMtimeNs, kSerial, kModel, kMode, kSavedAt, kSavedDay,
    kSavedUtc, kSurname, kResult, kSource, kWrittenSha256, kCount};
static_assert(ColumnCount(kProtocolColumns) == size_t(ProtocolColumn::kCount));

// An entry's row, then its id.
const std::string kEntryColumns = std::string(kProtocolColumns) + ", id";
constexpr auto kEntryId = ProtocolColumn::kCount;

constexpr std::string_view kSavedColumns = "saved_at, saved_day, saved_utc";
enum class SavedColumn : size_t {kSavedAt, kSavedDay, kSavedUtc, kCount};
static_assert(ColumnCount(kSavedColumns) == size_t(SavedColumn::kCount));

constexpr std::string_view kHeldColumns =
    "path, size, mtime_ns, sha256, saved_at, saved_day, saved_utc, read_version";
enum class HeldColumn : size_t {
    kPath, kSize, kMtimeNs, kSha256, kSavedAt, kSavedDay, kSavedUtc, kReadVersion, kCount};
static_assert(ColumnCount(kHeldColumns) == size_t(HeldColumn::kCount));

constexpr std::string_view kElementColumns =
    "operation, slot, name, value, unit, verdict, number, low, high, low_text, high_text, "
    "range_source";
enum class ElementColumn : size_t {
    kOperation, kSlot, kName, kValue, kUnit, kVerdict, kNumber, kLow, kHigh, kLowText, kHighText,
    kRangeSource, kCount};
static_assert(ColumnCount(kElementColumns) == size_t(ElementColumn::kCount));

// The values' stream: an element's row after its protocol's id.
const std::string kValueColumns = "protocol_id, " + std::string(kElementColumns);
constexpr size_t kValueElementAt = 1;

// Read by History, written by AddCorrection.
constexpr std::string_view kCorrectionColumns =
    "archive, path, at, at_utc, os_user, host, field, old_value, new_value, sha256_before, "
    "sha256_after, kept";
enum class CorrectionColumn : size_t {
    kArchive, kPath, kAt, kAtUtc, kUser, kHost, kField, kOldValue, kNewValue, kShaBefore,
    kShaAfter, kKept, kCount};
static_assert(ColumnCount(kCorrectionColumns) == size_t(CorrectionColumn::kCount));
// clang-format on

// The columns an entry's row is inserted with (ProtocolValues), its id aside.
constexpr std::string_view kInsertColumns =
    "archive, path, sha256, size, mtime_ns, serial, model, mode, saved_at, saved_day, "
    "saved_utc, surname, surname_key, result, source, read_version, written_sha256";

std::string Select(std::string_view columns, std::string_view rest) {
    return "SELECT " + std::string(columns) + " " + std::string(rest);
}

RegisterProtocol ProtocolOfRow(const SqlRow& row) {
    using C = ProtocolColumn;
    RegisterProtocol entry;
    entry.m_Archive = ColumnText(row, C::kArchive);
    entry.m_Path = ColumnText(row, C::kPath);
    entry.m_Sha256 = ColumnText(row, C::kSha256);
    entry.m_nSize = ColumnNumber(row, C::kSize);
    entry.m_nMtimeNs = ColumnNumber(row, C::kMtimeNs);
    entry.m_Serial = ColumnText(row, C::kSerial);
    if (!ColumnIsNull(row, C::kModel)) {
        entry.m_nModel = int(ColumnNumber(row, C::kModel));
    }
    entry.m_Mode = ColumnText(row, C::kMode);
    entry.m_SavedAt = ColumnText(row, C::kSavedAt);
    entry.m_nSavedDay = int(ColumnNumber(row, C::kSavedDay));
    entry.m_nSavedUtc = ColumnNumber(row, C::kSavedUtc);
    entry.m_Surname = ColumnText(row, C::kSurname);
    entry.m_Result = ColumnText(row, C::kResult);
    entry.m_Source = ColumnText(row, C::kSource);
    // A row another program entered without it holds what it indexed.
    entry.m_WrittenSha256 =
        ColumnIsNull(row, C::kWrittenSha256) ? entry.m_Sha256 : ColumnText(row, C::kWrittenSha256);
    return entry;
}

// The element of a row whose element columns begin at nFrom.
RegisterElement ElementOfRow(const SqlRow& row, size_t nFrom = 0) {
    auto at = [nFrom](ElementColumn column) { return nFrom + size_t(column); };
    using C = ElementColumn;
    RegisterElement element{int(ColumnNumber(row, at(C::kOperation))),
                            int(ColumnNumber(row, at(C::kSlot))),
                            ColumnText(row, at(C::kName)),
                            ColumnText(row, at(C::kValue)),
                            ColumnText(row, at(C::kUnit)),
                            ColumnText(row, at(C::kVerdict))};
    element.m_Number = ColumnDouble(row, at(C::kNumber));
    element.m_Low = ColumnDouble(row, at(C::kLow));
    element.m_High = ColumnDouble(row, at(C::kHigh));
    element.m_LowText = ColumnText(row, at(C::kLowText));
    element.m_HighText = ColumnText(row, at(C::kHighText));
    element.m_RangeSource = ColumnText(row, at(C::kRangeSource));
    return element;
}

SqlValue NumberOrNull(const std::optional<double>& number) {
    return number ? SqlValue(*number) : SqlValue(nullptr);
}

// The values of an entry's row as UpsertProtocol inserts it, in the order of
// kInsertColumns.
std::vector<SqlValue> ProtocolValues(const RegisterProtocol& entry) {
    return {entry.m_Archive,
            entry.m_Path,
            entry.m_Sha256,
            entry.m_nSize,
            entry.m_nMtimeNs,
            entry.m_Serial,
            entry.m_nModel ? SqlValue(int64_t(*entry.m_nModel)) : SqlValue(nullptr),
            entry.m_Mode,
            entry.m_SavedAt,
            int64_t(entry.m_nSavedDay),
            entry.m_nSavedUtc,
            entry.m_Surname,
            SurnameKey(entry.m_Surname),
            entry.m_Result,
            entry.m_Source,
            int64_t(kProtocolReadVersion),
            entry.m_WrittenSha256.empty() ? entry.m_Sha256 : entry.m_WrittenSha256};
}

// An element's row, after its protocol's id.
void AppendElementValues(std::vector<SqlValue>& values, int64_t nId, const RegisterElement& e) {
    values.insert(values.end(),
                  {nId, int64_t(e.m_nOperation), int64_t(e.m_nSlot), e.m_Name, e.m_Value, e.m_Unit,
                   e.m_Verdict, NumberOrNull(e.m_Number), NumberOrNull(e.m_Low),
                   NumberOrNull(e.m_High), e.m_LowText, e.m_HighText, e.m_RangeSource});
}

HeldEntry HeldOfRow(const SqlRow& row) {
    using C = HeldColumn;
    return {ColumnNumber(row, C::kSize),
            ColumnNumber(row, C::kMtimeNs),
            ColumnText(row, C::kSha256),
            ColumnText(row, C::kSavedAt),
            int(ColumnNumber(row, C::kSavedDay)),
            ColumnNumber(row, C::kSavedUtc),
            int(ColumnNumber(row, C::kReadVersion))};
}

CorrectionEntry CorrectionOfRow(const SqlRow& row) {
    using C = CorrectionColumn;
    return {ColumnText(row, C::kArchive),  ColumnText(row, C::kPath),
            ColumnText(row, C::kAt),       ColumnNumber(row, C::kAtUtc),
            ColumnText(row, C::kUser),     ColumnText(row, C::kHost),
            ColumnText(row, C::kField),    ColumnText(row, C::kOldValue),
            ColumnText(row, C::kNewValue), ColumnText(row, C::kShaBefore),
            ColumnText(row, C::kShaAfter), ColumnText(row, C::kKept)};
}

// The protocol's row, inserted or replaced (bNew: inserted, the register
// holding none of its file); its id in nId.
int UpsertProtocol(ISqlConnection& connection, const RegisterProtocol& entry, bool bNew,
                   int64_t& nId, std::string& error) {
    std::vector<SqlValue> values = ProtocolValues(entry);
    // A file met for the first time is taken as written; a file indexed
    // anew keeps the bytes the program last wrote unless it wrote these.
    static const std::string kInsert = "INSERT INTO protocols (" + std::string(kInsertColumns) +
                                       ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                       "?) ";
    static const std::string kNew = kInsert + "RETURNING id";
    static const std::string kUpsert =
        kInsert +
        "ON CONFLICT (archive, path) DO UPDATE SET sha256 = excluded.sha256, size = "
        "excluded.size, mtime_ns = excluded.mtime_ns, serial = excluded.serial, model = "
        "excluded.model, mode = excluded.mode, saved_at = excluded.saved_at, saved_day = "
        "excluded.saved_day, saved_utc = excluded.saved_utc, surname = excluded.surname, "
        "surname_key = excluded.surname_key, result = excluded.result, source = "
        "excluded.source, read_version = excluded.read_version, written_sha256 = CASE WHEN ? = "
        "1 THEN excluded.written_sha256 ELSE COALESCE(protocols.written_sha256, "
        "protocols.sha256) END RETURNING id";
    if (!bNew) {
        values.push_back(int64_t(entry.m_WrittenSha256.empty() ? 0 : 1));
    }
    SqlRows rows;
    if (!connection.Run(bNew ? kNew : kUpsert, values, &rows, error)) {
        return 0;
    }
    if (rows.empty() || !rows[0][0]) {
        error = "the register gave no id for " + entry.m_Path;
        return 0;
    }
    nId = ColumnNumber(rows[0], 0);
    return 1;
}

// The elements of the protocol of id nId, in place of those it had (bNew:
// a new row, which has none).
int ReplaceElements(ISqlConnection& connection, int64_t nId, bool bNew,
                    const std::vector<RegisterElement>& elements, std::string& error) {
    // The entry's row is locked by now, so a second writer of the same file
    // waits here and then sees these elements to replace.
    if (!bNew && !connection.Run("DELETE FROM protocol_elements WHERE protocol_id = ?", {nId},
                                 nullptr, error)) {
        return 0;
    }
    for (size_t from = 0; from < elements.size(); from += kElementBatch) {
        size_t to = std::min(elements.size(), from + kElementBatch);
        std::string sql = "INSERT INTO protocol_elements (protocol_id, " +
                          std::string(kElementColumns) + ") VALUES ";
        std::vector<SqlValue> params;
        for (size_t i = from; i < to; ++i) {
            sql += i == from ? "" : ", ";
            sql += "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
            AppendElementValues(params, nId, elements[i]);
        }
        if (!connection.Run(sql, params, nullptr, error)) {
            return 0;
        }
    }
    return 1;
}

// nCount ids for new entries from the sequence of the server's table, as it
// would give them to as many inserts one after the other: one run of ids,
// the sequence moved past it at once. Every other insert into the table,
// and so every other use of its sequence, waits for the caller's lock.
int NewProtocolIds(ISqlConnection& connection, size_t nCount, std::vector<int64_t>& ids,
                   std::string& error) {
    SqlRows rows;
    if (!connection.Run("SELECT setval(pg_get_serial_sequence('protocols', 'id'), "
                        "nextval(pg_get_serial_sequence('protocols', 'id')) + ? - 1)",
                        {int64_t(nCount)}, &rows, error)) {
        return 0;
    }
    const int64_t nLast = ColumnNumber(rows.at(0), 0);
    ids.clear();
    for (int64_t nId = nLast - int64_t(nCount) + 1; nId <= nLast; ++nId) {
        ids.push_back(nId);
    }
    return 1;
}

}  // namespace

// The surname as the filter compares it: ASCII and Cyrillic letters in lower
// case (through Windows-1251, which holds every letter a surname here has).
std::string SurnameKey(const std::string& utf8) {
    std::string bytes = Utf8ToCp1251(utf8);
    for (char& c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) {
            c = static_cast<char>(b + 0x20);
        } else if (b == 0xA8) {  // Ё
            c = static_cast<char>(0xB8);
        }
    }
    return Cp1251ToUtf8(bytes);
}

std::time_t SavedTimeOfFile(const std::string& relative, int64_t nMtimeNs) {
    std::time_t mtime = std::time_t(nMtimeNs / 1000000000);
    size_t first = relative.find('/');
    size_t second = first == std::string::npos ? first : relative.find('/', first + 1);
    int nDay = 0;
    if (second == std::string::npos ||
        !ParseRegisterDay(relative.substr(first + 1, second - first - 1), nDay) ||
        RegisterDay(mtime) == nDay) {
        return mtime;
    }
    std::tm day{};
    day.tm_year = nDay / 10000 - 1900;
    day.tm_mon = nDay / 100 % 100 - 1;
    day.tm_mday = nDay % 100;
    day.tm_isdst = -1;
    return mktime(&day);
}

void SetSavedTime(RegisterProtocol& entry, std::time_t t) {
    entry.m_SavedAt = LocalTimeText(t);
    entry.m_nSavedDay = RegisterDay(t);
    entry.m_nSavedUtc = int64_t(t);
}

int StoreProtocol(ISqlConnection& connection, const RegisterProtocol& entry, std::string& error,
                  bool bNew) {
    int64_t nId = 0;
    return UpsertProtocol(connection, entry, bNew, nId, error) &&
           ReplaceElements(connection, nId, bNew, entry.m_Elements, error);
}

int InsertNewProtocols(ISqlConnection& connection, const std::vector<RegisterProtocol>& entries,
                       std::string& error) {
    std::vector<int64_t> ids;
    if (!NewProtocolIds(connection, entries.size(), ids, error)) {
        return 0;
    }
    std::vector<SqlValue> protocols;
    std::vector<SqlValue> elements;
    for (size_t i = 0; i < entries.size(); ++i) {
        protocols.push_back(ids[i]);
        std::vector<SqlValue> values = ProtocolValues(entries[i]);
        std::move(values.begin(), values.end(), std::back_inserter(protocols));
        for (const RegisterElement& element : entries[i].m_Elements) {
            AppendElementValues(elements, ids[i], element);
        }
    }
    return connection.InsertRows("protocols", "id, " + std::string(kInsertColumns),
                                 ColumnCount(kInsertColumns) + 1, protocols, error) &&
           connection.InsertRows("protocol_elements", kValueColumns, ColumnCount(kValueColumns),
                                 elements, error);
}

int HoldsNoProtocol(ISqlConnection& connection, bool& bEmpty, std::string& error) {
    SqlRows rows;
    // Nor any element: a plain insert must meet no row of an id it gets.
    if (!connection.Run(
            "SELECT 1 FROM (SELECT id FROM protocols LIMIT 1) p UNION ALL SELECT 1 FROM (SELECT "
            "protocol_id FROM protocol_elements LIMIT 1) e",
            {}, &rows, error)) {
        return 0;
    }
    bEmpty = rows.empty();
    return 1;
}

int DropProtocolIndexes(ISqlConnection& connection, std::vector<std::string>& creates,
                        std::string& error) {
    // The indexes as the engine holds them, those of the table's own
    // constraints (its key, and one file an entry) aside: those stay.
    SqlRows rows;
    const char* pIndexes =
        connection.Engine() == SqlEngine::kSqlite
            ? "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = "
              "'protocols' AND sql IS NOT NULL ORDER BY name"
            : "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() "
              "AND tablename = 'protocols' AND indexname NOT IN (SELECT conname FROM "
              "pg_constraint WHERE connamespace = current_schema()::regnamespace) ORDER BY "
              "indexname";
    if (!connection.Run(pIndexes, {}, &rows, error)) {
        return 0;
    }
    creates.clear();
    for (const SqlRow& row : rows) {
        if (!connection.Run("DROP INDEX " + ColumnText(row, 0), {}, nullptr, error)) {
            return 0;
        }
        creates.push_back(ColumnText(row, 1));
    }
    return 1;
}

int CreateIndexes(ISqlConnection& connection, const std::vector<std::string>& creates,
                  std::string& error) {
    for (const std::string& create : creates) {
        if (!connection.Run(create, {}, nullptr, error)) {
            return 0;
        }
    }
    return 1;
}

int StoreStamp(ISqlConnection& connection, const RegisterProtocol& entry, std::string& error) {
    return connection.Run(
        "UPDATE protocols SET size = ?, mtime_ns = ? WHERE archive = ? AND "
        "path = ?",
        {entry.m_nSize, entry.m_nMtimeNs, entry.m_Archive, entry.m_Path}, nullptr, error);
}

int ReadSavedTime(ISqlConnection& connection, const std::string& archive,
                  const std::string& relative, RegisterProtocol& entry, bool& bHeld,
                  std::string& error) {
    SqlRows rows;
    if (!connection.Run(Select(kSavedColumns, "FROM protocols WHERE archive = ? AND path = ?"),
                        {archive, relative}, &rows, error)) {
        return 0;
    }
    bHeld = !rows.empty();
    if (bHeld) {
        entry.m_SavedAt = ColumnText(rows[0], SavedColumn::kSavedAt);
        entry.m_nSavedDay = int(ColumnNumber(rows[0], SavedColumn::kSavedDay));
        entry.m_nSavedUtc = ColumnNumber(rows[0], SavedColumn::kSavedUtc);
    }
    return 1;
}

int ReadHeldEntries(ISqlConnection& connection, const std::string& archive, HeldEntries& held,
                    std::string& error) {
    SqlRows rows;
    if (!connection.Run(Select(kHeldColumns, "FROM protocols WHERE archive = ?"), {archive}, &rows,
                        error)) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        held[ColumnText(row, HeldColumn::kPath)] = HeldOfRow(row);
    }
    return 1;
}

int ReadFolderStamps(ISqlConnection& connection, const std::string& archive, FolderStamps& stamps,
                     std::string& error, std::optional<int64_t> nChangedSinceNs) {
    SqlRows rows;
    const int nRead =
        nChangedSinceNs
            ? connection.Run(
                  "SELECT path, mtime_ns FROM archive_folders WHERE archive = ? "
                  "AND (mtime_ns >= ? OR path NOT LIKE '%/%')",
                  {archive, *nChangedSinceNs}, &rows, error)
            : connection.Run("SELECT path, mtime_ns FROM archive_folders WHERE archive = ?",
                             {archive}, &rows, error);
    if (!nRead) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        stamps[row[0].value_or("")] = std::stoll(row[1].value_or("0"));
    }
    return 1;
}

int StoreFolderStamp(ISqlConnection& connection, const std::string& archive,
                     const std::string& relative, int64_t nMtimeNs, std::string& error) {
    return connection.Run(
        "INSERT INTO archive_folders (archive, path, mtime_ns) VALUES (?, ?, ?) "
        "ON CONFLICT (archive, path) DO UPDATE SET mtime_ns = excluded.mtime_ns",
        {archive, relative, nMtimeNs}, nullptr, error);
}

int HoldsEntriesBelow(ISqlConnection& connection, const std::string& archive,
                      const std::string& prefix, bool& bHolds, std::string& error) {
    // In characters, as both engines' substr counts them; a comparison of
    // the first characters holds under any collation, where a range of
    // paths would not.
    const int64_t nChars = std::count_if(prefix.begin(), prefix.end(),
                                         [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
    SqlRows rows;
    if (!connection.Run(
            "SELECT 1 FROM protocols WHERE archive = ? AND substr(path, 1, ?) = ? LIMIT 1",
            {archive, nChars, prefix}, &rows, error)) {
        return 0;
    }
    bHolds = !rows.empty();
    return 1;
}

int DropFolderStamp(ISqlConnection& connection, const std::string& archive,
                    const std::string& relative, std::string& error) {
    return connection.Run("DELETE FROM archive_folders WHERE archive = ? AND path = ?",
                          {archive, relative}, nullptr, error);
}

int ReadProtocols(ISqlConnection& connection, const std::string& condition,
                  const std::vector<SqlValue>& params, std::vector<RegisterProtocol>& found,
                  std::string& error) {
    SqlRows rows;
    if (!connection.Run(Select(kProtocolColumns, "FROM protocols " + condition), params, &rows,
                        error)) {
        return 0;
    }
    found.clear();
    for (const SqlRow& row : rows) {
        found.push_back(ProtocolOfRow(row));
    }
    return 1;
}

int ReadValues(ISqlConnection& connection, const std::string& condition,
               const std::vector<SqlValue>& params, const RegisterValueSink& sink,
               std::string& error, const RegisterProtocolSink& eachProtocol) {
    // Page after page by the time of saving and the id, each page beginning
    // after the last entry of the one before. The pair is compared as a row
    // value, which both engines seek in the index on (saved_utc, id); the
    // same test written out with OR had SQLite walk the index from the
    // first later time, a page costing the more the further it was.
    const std::string page = Select(kEntryColumns, "FROM protocols " + condition +
                                                       " AND (saved_utc, id) > (?, ?) ORDER BY "
                                                       "saved_utc, id LIMIT " +
                                                       std::to_string(kValuePage));
    int64_t nAfterUtc = std::numeric_limits<int64_t>::min();
    int64_t nAfterId = std::numeric_limits<int64_t>::min();
    for (;;) {
        std::vector<SqlValue> pageParams = params;
        pageParams.insert(pageParams.end(), {nAfterUtc, nAfterId});
        SqlRows entries;
        if (!connection.Run(page, pageParams, &entries, error)) {
            return 0;
        }
        if (entries.empty()) {
            return 1;
        }
        std::string sql = Select(kValueColumns, "FROM protocol_elements WHERE protocol_id IN (");
        std::vector<SqlValue> ids;
        for (const SqlRow& row : entries) {
            sql += ids.empty() ? "?" : ", ?";
            ids.push_back(ColumnNumber(row, kEntryId));
        }
        sql += ") ORDER BY protocol_id, operation, slot";
        SqlRows elements;
        if (!connection.Run(sql, ids, &elements, error)) {
            return 0;
        }
        // Each entry's elements stand together, in the order of the ids.
        std::unordered_map<int64_t, std::pair<size_t, size_t>> ofEntry;
        for (size_t i = 0; i < elements.size(); ++i) {
            auto [it, bNew] = ofEntry.try_emplace(ColumnNumber(elements[i], 0), i, i);
            it->second.second = i + 1;
        }
        for (const SqlRow& row : entries) {
            const RegisterProtocol protocol = ProtocolOfRow(row);
            if (eachProtocol && !eachProtocol(protocol)) {
                return 1;
            }
            auto found = ofEntry.find(ColumnNumber(row, kEntryId));
            for (size_t i = found == ofEntry.end() ? 0 : found->second.first;
                 found != ofEntry.end() && i < found->second.second; ++i) {
                if (!sink(protocol, ElementOfRow(elements[i], kValueElementAt))) {
                    return 1;
                }
            }
        }
        nAfterUtc = ColumnNumber(entries.back(), ProtocolColumn::kSavedUtc);
        nAfterId = ColumnNumber(entries.back(), kEntryId);
    }
}

int ReadEntry(ISqlConnection& connection, const std::string& archive, const std::string& relative,
              std::optional<RegisterProtocol>& found, std::string& error) {
    SqlRows rows;
    found.reset();
    if (!connection.Run(Select(kEntryColumns, "FROM protocols WHERE archive = ? AND path = ?"),
                        {archive, relative}, &rows, error)) {
        return 0;
    }
    if (rows.empty()) {
        return 1;
    }
    RegisterProtocol entry = ProtocolOfRow(rows[0]);
    int64_t nId = ColumnNumber(rows[0], kEntryId);
    rows.clear();
    if (!connection.Run(Select(kElementColumns,
                               "FROM protocol_elements WHERE protocol_id = ? "
                               "ORDER BY operation, slot"),
                        {nId}, &rows, error)) {
        return 0;
    }
    for (const SqlRow& row : rows) {
        entry.m_Elements.push_back(ElementOfRow(row));
    }
    found = std::move(entry);
    return 1;
}

int InsertCorrection(ISqlConnection& connection, const CorrectionEntry& entry, std::string& error) {
    return connection.Run(
        "INSERT INTO corrections (" + std::string(kCorrectionColumns) +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (archive, path, kept) DO "
            "NOTHING",
        {entry.m_Archive, entry.m_Path, entry.m_At, entry.m_nAtUtc, entry.m_User, entry.m_Host,
         entry.m_Field, entry.m_OldValue, entry.m_NewValue, entry.m_ShaBefore, entry.m_ShaAfter,
         entry.m_Kept},
        nullptr, error);
}

int ReadCorrections(ISqlConnection& connection, const std::string& archive,
                    const std::string& relative, std::vector<CorrectionEntry>& entries,
                    std::string& error) {
    // In the order they were made: a kept version's name ends in the time of
    // its correction. A correction the register learnt late (from its intent
    // or the journal, after the server came back) is inserted after later
    // ones.
    SqlRows rows;
    if (!connection.Run(Select(kCorrectionColumns,
                               "FROM corrections WHERE archive = ? AND path = ? "
                               "ORDER BY kept, id"),
                        {archive, relative}, &rows, error)) {
        return 0;
    }
    entries.clear();
    for (const SqlRow& row : rows) {
        entries.push_back(CorrectionOfRow(row));
    }
    return 1;
}

}  // namespace lumbra
