#include "register/protocol_register.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>

#include "documents/report_archive.h"
#include "documents/report_editor.h"
#include "platform/message_sink.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "register/archive_history.h"
#include "register/archive_paths.h"
#include "register/folder_catch_up.h"
#include "register/protocol_facts.h"
#include "register/protocol_rows.h"
#include "register/register_access.h"
#include "register/register_time.h"
#include "tests/documents/fake_report_host.h"
#include "tests/documents/forked_child.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"
#include "tests/register/test_register.h"

// The register on both engines, through the archive commands the window and
// the runner use: the same cases run on SQLite and on a PostgreSQL server
// (started by with_postgres.sh, which names it in LUMBRA_TEST_PG).

namespace lumbra {
namespace {

namespace fs = std::filesystem;

std::string W(const std::string& utf8) {
    return Utf8ToCp1251(utf8);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

ReportDate Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

// One bench: an archive root, the archive commands over a fake window, and
// the register they keep in step.
class CBench {
  public:
    CBench(const RegisterLocation& location, const std::string& root)
        : m_Location(location),
          m_Archive(m_Host, m_Host, m_Host),
          m_Editor(m_Archive, m_Host, m_Host, m_Host),
          m_History([this](std::string& error) { return Register(error); },
                    [this] { return m_Host.m_ArchCatalog; }) {
        m_Host.m_ArchCatalog = root;
        m_Host.m_Today = Today();
        m_Archive.SetObserver(&m_History);
    }

    CProtocolRegister* Register(std::string& error) {
        if (m_pAccess != nullptr) {
            return m_pAccess->Get(error);
        }
        if (m_pRegister == nullptr) {
            m_pRegister = CProtocolRegister::Open(m_Location, m_Host.m_ArchCatalog, error);
        }
        return m_pRegister.get();
    }
    CProtocolRegister& Reg() {
        std::string error;
        CProtocolRegister* p = Register(error);
        EXPECT_NE(nullptr, p) << error;
        return *p;
    }

    // Files a protocol made by the generator, as the window's save does;
    // returns where it went.
    std::string Save(int nMode, const std::string& serial, const std::string& family,
                     const std::string& record = "") {
        std::string temp = m_Host.m_ArchCatalog + "-TempReport.tmp";
        WriteFile(temp, test::Protocol(nMode, serial, family));
        std::string json = fs::path(temp).replace_extension(".json").string();
        fs::remove(json);
        if (!record.empty()) {
            WriteFile(json, record);
        }
        m_Host.Show(temp);
        m_Host.m_nReportMode = nMode;
        m_Host.m_SaveAnswer = {DialogAnswer::kConfirmed, "", 0, 0};
        EXPECT_EQ(1, m_Archive.SaveShownProtocol());
        return m_Host.m_SaveRequests.back().m_InitialDir + "/" +
               m_Host.m_SaveRequests.back().m_InitialName + ".htm";
    }

    std::vector<RegisterProtocol> Find(const RegisterFilter& filter) {
        std::vector<RegisterProtocol> found;
        std::string error;
        EXPECT_TRUE(Reg().Find(filter, found, error)) << error;
        return found;
    }

    RegisterLocation m_Location;
    test::CFakeReportHost m_Host;
    CReportArchive m_Archive;
    CReportEditor m_Editor;
    CArchiveHistory m_History;
    std::unique_ptr<CProtocolRegister> m_pRegister;
    // When set, the register comes through it as in the programs.
    std::unique_ptr<CRegisterAccess> m_pAccess;
};

std::set<std::string> Serials(const std::vector<RegisterProtocol>& found) {
    std::set<std::string> serials;
    for (const RegisterProtocol& entry : found) {
        serials.insert(entry.m_Serial);
    }
    return serials;
}

const char* const kRecord = R"({"result": "outOfTolerance", "calculator": {"model": 4},
  "operations": [{"number": 1, "elements": [
    {"name": "t1.1", "valueText": "20.50", "unit": "°C", "verdict": "inRange"},
    {"name": "", "valueText": "", "unit": "", "verdict": "absent"},
    {"name": "V1", "valueText": "1.234", "unit": "m3", "verdict": "outOfRange"}]}]})";

class RegisterTest : public ::testing::TestWithParam<std::string> {
  protected:
    RegisterTest()
        : m_Register(GetParam(), m_Folder.Path()),
          m_Root(m_Folder / "HM21Arch"),
          m_Bench(m_Register.Location(), m_Root) {
        fs::create_directories(m_Root);
        CScopedMessageSink* pScoped = new CScopedMessageSink(m_Messages);
        m_pScoped.reset(pScoped);
    }

    // The serial numbers of a find's matches, newest first.
    std::vector<std::string> FoundSerials(const RegisterFilter& filter) {
        std::vector<std::string> found;
        for (const RegisterProtocol& entry : m_Bench.Find(filter)) {
            found.push_back(entry.m_Serial);
        }
        return found;
    }

    // Two programs open the register at the same moment (an older one is
    // migrated by one of them): both succeed.
    void OpenTwiceAtOnce() {
        auto open = [&](test::CForkedChild&) -> std::string {
            std::string error;
            return CProtocolRegister::Open(m_Register.Location(), m_Root, error) ? "ok" : error;
        };
        test::CForkedChild one(open);
        test::CForkedChild two(open);
        EXPECT_EQ("ok", one.HearAll());
        EXPECT_EQ("ok", two.HearAll());
        one.Wait();
        two.Wait();
    }

    test::CTempFolder m_Folder;
    CTestRegister m_Register;
    std::string m_Root;
    CMessageRecorder m_Messages;
    std::unique_ptr<CScopedMessageSink> m_pScoped;
    CBench m_Bench;
};

TEST_P(RegisterTest, SavedProtocolsAreFoundByEachFilter) {
    int nToday = RegisterDay(std::time(nullptr));
    std::string a = m_Bench.Save(0, "1024", "Иванов");
    m_Bench.Save(1, "2048", "Петров", kRecord);
    m_Bench.Save(1, "1024", "Сидорова");
    ASSERT_TRUE(m_Messages.Texts().empty()) << Cp1251ToUtf8(m_Messages.Texts()[0]);

    EXPECT_EQ(3u, m_Bench.Find({}).size());
    auto bySerial = m_Bench.Find({.m_Serial = "1024"});
    ASSERT_EQ(2u, bySerial.size());
    // Newest first.
    EXPECT_EQ("Сидорова", bySerial[0].m_Surname);
    EXPECT_EQ("poverka", bySerial[0].m_Mode);
    EXPECT_EQ("otk", bySerial[1].m_Mode);
    EXPECT_EQ(a, m_Bench.Reg().AbsolutePath(bySerial[1].m_Path));
    EXPECT_EQ(Sha256Hex(test::ReadFile(a)), bySerial[1].m_Sha256);
    EXPECT_EQ(nToday, bySerial[1].m_nSavedDay);

    EXPECT_EQ(3u, m_Bench.Find({.m_nFromDay = nToday, .m_nToDay = nToday}).size());
    EXPECT_EQ(0u, m_Bench.Find({.m_nToDay = nToday - 1}).size());
    EXPECT_EQ(0u, m_Bench.Find({.m_nFromDay = nToday + 1}).size());
    // A part of the surname, in any case; "%" is no wild card.
    EXPECT_EQ(std::set<std::string>{"1024"}, Serials(m_Bench.Find({.m_Surname = "сидор"})));
    EXPECT_EQ(std::set<std::string>{"2048"}, Serials(m_Bench.Find({.m_Surname = "ПЕТР"})));
    EXPECT_EQ(0u, m_Bench.Find({.m_Surname = "%"}).size());
    EXPECT_EQ(0u, m_Bench.Find({.m_Surname = "_"}).size());
    // However long the text typed, the answer is a plain "none".
    std::string longError;
    std::vector<RegisterProtocol> none;
    EXPECT_TRUE(m_Bench.Reg().Find({.m_Surname = std::string(130 * 1024, 'a')}, none, longError))
        << longError;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(std::set<std::string>{"1024"}, Serials(m_Bench.Find({.m_Mode = "otk"})));
    // The record says out of tolerance; the others have none and no value
    // struck out.
    EXPECT_EQ(std::set<std::string>{"2048"}, Serials(m_Bench.Find({.m_Result = "failed"})));
    EXPECT_EQ(2u, m_Bench.Find({.m_Result = "passed"}).size());
    EXPECT_EQ(1u, m_Bench.Find({.m_Serial = "1024", .m_Mode = "poverka"}).size());

    auto withRecord = m_Bench.Find({.m_Serial = "2048"});
    ASSERT_EQ(1u, withRecord.size());
    std::optional<RegisterProtocol> entry;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Entry(withRecord[0].m_Path, entry, error)) << error;
    ASSERT_TRUE(entry);
    EXPECT_EQ("record", entry->m_Source);
    EXPECT_EQ(4, entry->m_nModel.value_or(0));
    ASSERT_EQ(2u, entry->m_Elements.size());
    EXPECT_EQ("t1.1", entry->m_Elements[0].m_Name);
    EXPECT_EQ("20.50", entry->m_Elements[0].m_Value);
    EXPECT_EQ("°C", entry->m_Elements[0].m_Unit);
    EXPECT_EQ(2, entry->m_Elements[1].m_nSlot);
    EXPECT_EQ("outOfRange", entry->m_Elements[1].m_Verdict);
}

TEST_P(RegisterTest, CorrectionKeepsItsHistory) {
    std::string file = m_Bench.Save(0, "7", "Иванов");
    std::string before = test::ReadFile(file);
    m_Bench.m_Host.Show(file);
    m_Bench.m_Host.m_PriborNoTyped = "8";
    ASSERT_EQ(1, m_Bench.m_Editor.ChangeSerialNumber());
    m_Bench.m_Host.m_FamilyTyped = W("Петров");
    ASSERT_EQ(1, m_Bench.m_Editor.ChangeFamily());
    std::string after = test::ReadFile(file);
    ASSERT_TRUE(m_Messages.Texts().empty()) << Cp1251ToUtf8(m_Messages.Texts()[0]);

    // The protocol is found under its new number only.
    EXPECT_EQ(0u, m_Bench.Find({.m_Serial = "7"}).size());
    auto found = m_Bench.Find({.m_Serial = "8"});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("Петров", found[0].m_Surname);

    std::vector<CorrectionEntry> history;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().History(found[0].m_Path, history, error)) << error;
    ASSERT_EQ(2u, history.size());
    EXPECT_EQ("serialNumber", history[0].m_Field);
    EXPECT_EQ("7", history[0].m_OldValue);
    EXPECT_EQ("8", history[0].m_NewValue);
    EXPECT_EQ(Sha256Hex(before), history[0].m_ShaBefore);
    EXPECT_EQ("surname", history[1].m_Field);
    EXPECT_EQ("Иванов", history[1].m_OldValue);
    EXPECT_EQ("Петров", history[1].m_NewValue);
    EXPECT_EQ(history[0].m_ShaAfter, history[1].m_ShaBefore);
    EXPECT_EQ(Sha256Hex(after), history[1].m_ShaAfter);
    EXPECT_EQ(OsUserName(), history[0].m_User);
    EXPECT_EQ(HostName(), history[0].m_Host);
    EXPECT_NE(std::string::npos, history[0].m_At.find('T'));

    // The version before each correction is kept under history/ at the
    // protocol's relative path.
    std::string firstKept = test::ReadFile(m_Root + "/" + history[0].m_Kept);
    EXPECT_TRUE(firstKept == before);
    EXPECT_EQ(0u, history[0].m_Kept.rfind(
                      "history/" + fs::path(found[0].m_Path).parent_path().string(), 0))
        << history[0].m_Kept;
    EXPECT_EQ(Sha256Hex(test::ReadFile(m_Root + "/" + history[1].m_Kept)), history[1].m_ShaBefore);

    // The journal has one line for each, in order.
    std::ifstream journal(m_Root + "/" + kJournalName);
    std::string line1, line2, line3;
    ASSERT_TRUE(std::getline(journal, line1));
    ASSERT_TRUE(std::getline(journal, line2));
    EXPECT_FALSE(std::getline(journal, line3));
    EXPECT_NE(std::string::npos,
              line1.find("\"field\":\"serialNumber\",\"old\":\"7\",\"new\":\"8\""))
        << line1;
    EXPECT_NE(std::string::npos, line2.find("\"old\":\"Иванов\",\"new\":\"Петров\"")) << line2;
}

// The history is in the order the corrections were made, also where the
// register learnt one late: after a lost server, from its intent or the
// journal, when a later correction was already in.
TEST_P(RegisterTest, HistoryIsInTheOrderOfTheCorrections) {
    std::string error;
    std::vector<std::string> learnt;
    for (const char* stamp :
         {"20261219T093416.807281Z", "20261219T093416.763717Z", "20261219T093417.000001Z"}) {
        CorrectionEntry entry;
        entry.m_Archive = m_Bench.Reg().Archive();
        entry.m_Path = "ОТК/1-3-2006/x.htm";
        entry.m_Field = "surname";
        entry.m_Kept = std::string("history/ОТК/1-3-2006/x.") + stamp + ".htm";
        ASSERT_TRUE(m_Bench.Reg().AddCorrection(entry, error)) << error;
        learnt.push_back(entry.m_Kept);
    }
    std::vector<CorrectionEntry> history;
    ASSERT_TRUE(m_Bench.Reg().History("ОТК/1-3-2006/x.htm", history, error)) << error;
    std::vector<std::string> kept;
    for (const CorrectionEntry& entry : history) {
        kept.push_back(entry.m_Kept);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{learnt[1], learnt[0], learnt[2]}));
}

// A NUL inside a value (a surname read from a damaged file) is dropped
// alone on both engines, not the value cut there.
TEST_P(RegisterTest, ANulInAValueIsDroppedAlone) {
    CorrectionEntry entry;
    entry.m_Archive = m_Bench.Reg().Archive();
    entry.m_Path = "ОТК/1-3-2006/x.htm";
    entry.m_Field = "surname";
    entry.m_OldValue = std::string("Ива\0нов", std::strlen("Ива") + 1 + std::strlen("нов"));
    entry.m_NewValue = "Петров";
    entry.m_Kept = "history/ОТК/1-3-2006/x.1.htm";
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().AddCorrection(entry, error)) << error;
    std::vector<CorrectionEntry> history;
    ASSERT_TRUE(m_Bench.Reg().History(entry.m_Path, history, error)) << error;
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ("Иванов", history[0].m_OldValue);
}

// Rows inserted many at a time (a server's stream) read back as the same
// rows inserted one by one: every character a text may hold, NULL in each
// column, numbers at their limits. A row the engine refuses fails the
// whole call and leaves the connection usable.
TEST_P(RegisterTest, RowsInsertedAtOnceReadBackAsInsertedOneByOne) {
    ISqlConnection& connection = m_Bench.Reg().Connection();
    std::string error;
    for (const char* pTable : {"t_each", "t_many"}) {
        ASSERT_TRUE(connection.Run(std::string("CREATE TABLE ") + pTable +
                                       " (n BIGINT PRIMARY KEY, s TEXT, d DOUBLE PRECISION)",
                                   {}, nullptr, error))
            << error;
    }
    const std::vector<std::pair<SqlValue, SqlValue>> cases = {
        {"plain", 1.5},
        {"back\\slash \\\\ and \\N", -0.1},
        {"\\N", 1e300},
        {"tab\there\tand\t", -1e-300},
        {"line\nbreak\r\nand\rreturn", 0.0},
        {std::string("a\0nul", 5), nullptr},
        {"Иванов, Ёлкин", 123456789.125},
        {"", 2.0},
        {nullptr, 3.0},
        {" trailing space ", nullptr},
    };
    // The keys at both ends of their range, then 2, 3, ...
    const auto key = [](size_t i) {
        return i == 0   ? std::numeric_limits<int64_t>::min()
               : i == 1 ? std::numeric_limits<int64_t>::max()
                        : int64_t(i);
    };
    std::vector<SqlValue> many;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [text, number] = cases[i];
        ASSERT_TRUE(connection.Run("INSERT INTO t_each (n, s, d) VALUES (?, ?, ?)",
                                   {key(i), text, number}, nullptr, error))
            << error;
        many.insert(many.end(), {key(i), text, number});
    }
    ASSERT_TRUE(connection.InsertRows("t_many", "n, s, d", 3, many, error)) << error;
    SqlRows each;
    SqlRows atOnce;
    ASSERT_TRUE(connection.Run("SELECT n, s, d FROM t_each ORDER BY n", {}, &each, error)) << error;
    ASSERT_TRUE(connection.Run("SELECT n, s, d FROM t_many ORDER BY n", {}, &atOnce, error))
        << error;
    ASSERT_EQ(cases.size(), each.size());
    EXPECT_EQ(each, atOnce);
    SqlRows nul;
    ASSERT_TRUE(connection.Run("SELECT s FROM t_many WHERE n = 5", {}, &nul, error)) << error;
    ASSERT_EQ(1u, nul.size());
    EXPECT_EQ("anul", nul[0][0]);

    // A key held already: nothing of the call goes in.
    error.clear();
    EXPECT_FALSE(connection.InsertRows("t_many", "n, s, d", 3,
                                       {int64_t(-1), "new", 1.0, int64_t(2), "held", 1.0}, error));
    EXPECT_FALSE(error.empty());
    SqlRows rows;
    ASSERT_TRUE(connection.Run("SELECT n FROM t_many WHERE s = ?", {"new"}, &rows, error)) << error;
    EXPECT_TRUE(rows.empty());
}

TEST_P(RegisterTest, FailedCorrectionLeavesNoHistory) {
    // A protocol without a serial-number record.
    std::string file = m_Bench.Save(0, "7", "Иванов");
    std::string text = test::ReadFile(file);
    std::string broken = text;
    broken.replace(broken.find(W("зав. №")), 6, "xxxxxx");
    WriteFile(file, broken);
    m_Bench.m_Host.Show(file);
    m_Bench.m_Host.m_PriborNoTyped = "8";
    EXPECT_EQ(0, m_Bench.m_Editor.ChangeSerialNumber());

    // A protocol that cannot be rewritten: its folder is closed to the
    // (unprivileged) operator.
    std::string other = m_Bench.Save(1, "9", "Петров");
    std::string otherText = test::ReadFile(other);
    chmod(m_Folder.Path().c_str(), 0755);
    chmod(m_Root.c_str(), 0777);
    for (const auto& entry : fs::recursive_directory_iterator(m_Root)) {
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0444);
    }
    for (const auto& f : fs::directory_iterator(m_Folder.Path())) {
        chmod(f.path().c_str(), f.is_directory() ? 0777 : 0666);
    }
    std::string said = test::RunUnprivileged([&] {
        CMessageRecorder recorder;
        CScopedMessageSink scoped(recorder);
        CBench bench(m_Register.Location(), m_Root);
        bench.m_Host.Show(other);
        bench.m_Host.m_PriborNoTyped = "10";
        int nDone = bench.m_Editor.ChangeSerialNumber();
        std::string texts = std::to_string(nDone);
        for (const std::string& t : recorder.Texts()) {
            texts += "|" + Cp1251ToUtf8(t);
        }
        return texts;
    });
    EXPECT_EQ("0|" + std::string(std::strerror(EACCES)), said);
    EXPECT_TRUE(test::ReadFile(other) == otherText);

    EXPECT_TRUE(test::FilesBelow(m_Root + "/history").empty());
    EXPECT_FALSE(fs::exists(m_Root + "/" + kJournalName));
    for (const auto& entry : m_Bench.Find({})) {
        std::vector<CorrectionEntry> history;
        std::string error;
        ASSERT_TRUE(m_Bench.Reg().History(entry.m_Path, history, error)) << error;
        EXPECT_TRUE(history.empty()) << entry.m_Path;
    }
}

TEST_P(RegisterTest, FilesChangedOrRemovedBehindItsBackAreNotShownAsTheyWere) {
    std::string changed = m_Bench.Save(0, "100", "Иванов");
    std::string removed = m_Bench.Save(1, "200", "Петров");
    ASSERT_EQ(2u, m_Bench.Find({}).size());

    // Another number of the same length: the size is the one the register
    // holds, only the file's time tells (set a second on, so that a file
    // system with coarse times cannot hide the change).
    auto was = fs::last_write_time(changed);
    WriteFile(changed, test::Protocol(0, "101", "Иванов"));
    fs::last_write_time(changed, was + std::chrono::seconds(1));
    fs::remove(removed);

    EXPECT_EQ(0u, m_Bench.Find({.m_Serial = "100"}).size());
    auto found = m_Bench.Find({});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("101", found[0].m_Serial);
    EXPECT_EQ(Sha256Hex(test::ReadFile(changed)), found[0].m_Sha256);
    EXPECT_EQ(0u, m_Bench.Find({.m_Serial = "200"}).size());
}

// Once the register has noted the folders (their times settled), a find
// reads again only the folders whose time is new: a file filed, a file
// removed, a day folder added or removed are taken in; a match rewritten in
// place is read again; and a folder whose time is as noted is not read.
TEST_P(RegisterTest, AFindReadsAgainOnlyTheFoldersWhoseTimeIsNew) {
    const std::string day = m_Root + "/ОТК/1-3-2006";
    WriteFile(day + "/№1 M3 1-3-2006.htm", test::Protocol(0, "1", "Иванов"));
    WriteFile(day + "/№2 M3 1-3-2006.htm", test::Protocol(0, "2", "Петров"));
    WriteFile(m_Root + "/ОТК/2-3-2006/№3 M3 2-3-2006.htm", test::Protocol(0, "3", "Сидоров"));
    // Every folder a minute old: settled, so the find notes its time.
    auto settle = [&] {
        const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const char* folder : {"ОТК", "ОТК/1-3-2006", "ОТК/2-3-2006", "ОТК/3-3-2006"}) {
            std::error_code ignored;
            fs::last_write_time(m_Root + "/" + folder, past, ignored);
        }
        return past;
    };
    settle();
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"3", "2", "1"}));

    // Filed and removed by hand in a noted folder; a new day folder.
    WriteFile(day + "/№4 M3 1-3-2006.htm", test::Protocol(0, "4", "Орлов"));
    fs::remove(day + "/№2 M3 1-3-2006.htm");
    WriteFile(m_Root + "/ОТК/3-3-2006/№5 M3 3-3-2006.htm", test::Protocol(0, "5", "Козлов"));
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"5", "3", "4", "1"}));
    const auto past = settle();
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"5", "3", "4", "1"}));

    // Rewritten in place: its folder's time stays; the match is read again.
    const std::string rewritten = day + "/№1 M3 1-3-2006.htm";
    WriteFile(rewritten, test::Protocol(0, "7", "Иванов"));
    fs::last_write_time(day, past);
    fs::last_write_time(rewritten, past + std::chrono::seconds(5));
    EXPECT_EQ(FoundSerials({.m_Surname = "Иванов"}), (std::vector<std::string>{"7"}));

    // A file slipped into a folder whose time is set back as noted: the
    // find does not read that folder again; a rebuild reads every file.
    WriteFile(day + "/№6 M3 1-3-2006.htm", test::Protocol(0, "6", "Белов"));
    fs::last_write_time(day, past);
    EXPECT_TRUE(FoundSerials({.m_Serial = "6"}).empty());
    RebuildCounts counts;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    EXPECT_EQ(FoundSerials({.m_Serial = "6"}), std::vector<std::string>{"6"});

    // A whole day folder removed: its entries go.
    fs::remove_all(m_Root + "/ОТК/3-3-2006");
    EXPECT_TRUE(FoundSerials({.m_Serial = "5"}).empty());
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"3", "6", "4", "7"}));
}

// A day folder unchanged for longer than a week is quiet: a find does not
// look at it, a file gone from it is still not found, and a file copied into
// it by hand is found after a rebuild, or once a day folder is added beside
// it (then every folder of the mode is looked at).
TEST_P(RegisterTest, AFindDoesNotLookAtQuietDayFolders) {
    const std::string quiet = m_Root + "/ОТК/1-3-2006";
    const std::string recent = m_Root + "/ОТК/2-3-2006";
    WriteFile(quiet + "/№1 M3 1-3-2006.htm", test::Protocol(0, "1", "Иванов"));
    WriteFile(quiet + "/№2 M3 1-3-2006.htm", test::Protocol(0, "2", "Петров"));
    WriteFile(recent + "/№3 M3 2-3-2006.htm", test::Protocol(0, "3", "Сидоров"));
    const auto now = fs::file_time_type::clock::now();
    const auto longAgo = now - std::chrono::hours(24 * (CFolderCatchUp::kQuietDays + 1));
    const auto minuteAgo = now - std::chrono::minutes(1);
    fs::last_write_time(quiet, longAgo);
    fs::last_write_time(recent, minuteAgo);
    fs::last_write_time(m_Root + "/ОТК", minuteAgo);
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"3", "2", "1"}));

    // By hand, each folder's time now: only the recent folder is looked at.
    WriteFile(quiet + "/№4 M3 1-3-2006.htm", test::Protocol(0, "4", "Орлов"));
    fs::remove(quiet + "/№2 M3 1-3-2006.htm");
    WriteFile(recent + "/№5 M3 2-3-2006.htm", test::Protocol(0, "5", "Козлов"));
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"5", "3", "1"}));
    EXPECT_TRUE(FoundSerials({.m_Serial = "4"}).empty());

    // A new day folder: every folder of the mode is looked at again.
    WriteFile(m_Root + "/ОТК/3-3-2006/№6 M3 3-3-2006.htm", test::Protocol(0, "6", "Белов"));
    EXPECT_EQ(FoundSerials({}), (std::vector<std::string>{"6", "5", "3", "4", "1"}));

    // And a rebuild reads every file of a quiet folder.
    fs::last_write_time(m_Root + "/ОТК", minuteAgo);
    fs::last_write_time(quiet, longAgo);
    EXPECT_EQ(FoundSerials({}).size(), 5u);  // the times noted
    WriteFile(quiet + "/№7 M3 1-3-2006.htm", test::Protocol(0, "7", "Зайцев"));
    fs::last_write_time(quiet, longAgo);
    EXPECT_TRUE(FoundSerials({.m_Serial = "7"}).empty());
    RebuildCounts counts;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    EXPECT_EQ(FoundSerials({.m_Serial = "7"}), std::vector<std::string>{"7"});
}

TEST_P(RegisterTest, RebuildIndexesAnOldArchive) {
    // Protocols filed by hand, without run records, in day folders of the
    // past; one with a value struck out; one stray file that is no protocol.
    WriteFile(m_Root + "/ОТК/1-3-2006/№7 M2 1-3-2006.htm", test::Protocol(0, "7", "Иванов", 2));
    std::string struck = test::Protocol(1, "8", "Петров", 4);
    struck += "<STRIKE><B><I><U> 9.99 </U></I></B></STRIKE>";
    WriteFile(m_Root + "/ПОВЕРИТЕЛЬ/2-3-2006/№8 M4 2-3-2006.htm", struck);
    WriteFile(m_Root + "/ПОВЕРИТЕЛЬ/2-3-2006/notes.txt", "not a protocol");
    WriteFile(m_Root + "/history/ОТК/1-3-2006/№7 M2 1-3-2006.20060301T000000.000000Z.htm",
              test::Protocol(0, "6", "Иванов"));
    RebuildCounts counts;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    EXPECT_EQ(2, counts.m_nIndexed);

    auto all = m_Bench.Find({});
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("8", all[0].m_Serial);  // the later day first
    EXPECT_EQ(20060302, all[0].m_nSavedDay);
    EXPECT_EQ("poverka", all[0].m_Mode);
    EXPECT_EQ("failed", all[0].m_Result);
    EXPECT_EQ(4, all[0].m_nModel.value_or(0));
    EXPECT_EQ("file", all[0].m_Source);
    EXPECT_EQ("7", all[1].m_Serial);
    EXPECT_EQ("otk", all[1].m_Mode);
    EXPECT_EQ("passed", all[1].m_Result);
    EXPECT_EQ(2, all[1].m_nModel.value_or(0));
    EXPECT_EQ(1u, m_Bench.Find({.m_nFromDay = 20060302, .m_nToDay = 20060302}).size());

    // Once more: nothing new; then one file gone.
    fs::remove(m_Root + "/ОТК/1-3-2006/№7 M2 1-3-2006.htm");
    counts = {};
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    EXPECT_EQ(0, counts.m_nIndexed);
    EXPECT_EQ(1, counts.m_nUnchanged);
    EXPECT_EQ(1, counts.m_nDropped);
    EXPECT_EQ(1u, m_Bench.Find({}).size());
}

// A link that loops and a name that is not UTF-8 are each passed over with
// the reason; the rest of the archive is indexed all the same.
TEST_P(RegisterTest, ABadEntryStopsNoRebuild) {
    const std::string day = m_Root + "/ОТК/1-3-2006";
    WriteFile(day + "/№7 M2 1-3-2006.htm", test::Protocol(0, "7", "Иванов"));
    fs::create_symlink("loop.htm", day + "/loop.htm");
    WriteFile(day + "/\xff\xfe.htm", test::Protocol(0, "8", "Петров"));
    RebuildCounts counts;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    EXPECT_EQ(1, counts.m_nIndexed);
    ASSERT_EQ(2u, counts.m_Skipped.size());
    std::sort(counts.m_Skipped.begin(), counts.m_Skipped.end());
    EXPECT_EQ(counts.m_Skipped[0], day + "/loop.htm: Too many levels of symbolic links");
    EXPECT_EQ(counts.m_Skipped[1], day + "/\xff\xfe.htm: the name is not UTF-8");
    EXPECT_EQ(std::set<std::string>{"7"}, Serials(m_Bench.Find({})));
}

// A walk that fails part way (here: no file descriptor left for the folders
// below a depth) has not seen the whole archive and drops nothing.
TEST_P(RegisterTest, RebuildWhoseWalkFailsDropsNothing) {
    std::string deep = m_Root + "/ОТК";
    for (int i = 0; i < 12; ++i) {
        deep += "/d" + std::to_string(i);
    }
    WriteFile(deep + "/1-3-2006/№7 M2 1-3-2006.htm", test::Protocol(0, "7", "Иванов"));
    RebuildCounts counts;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    ASSERT_EQ(1, counts.m_nIndexed);

    test::CForkedChild child([&](test::CForkedChild&) -> std::string {
        std::string error;
        auto reg = CProtocolRegister::Open(m_Register.Location(), m_Root, error);
        if (reg == nullptr) {
            return "open: " + error;
        }
        // Every descriptor taken but four: room for the walk's first few
        // folders only.
        rlimit limit{256, 256};
        setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> taken;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            taken.push_back(fd);
        }
        for (int i = 0; i < 4 && !taken.empty(); ++i) {
            close(taken.back());
            taken.pop_back();
        }
        RebuildCounts counts;
        int nDone = reg->Rebuild(counts, error);
        return std::to_string(nDone) + " " + std::to_string(counts.m_nDropped) + " " + error;
    });
    std::string said = child.HearAll();
    EXPECT_EQ(0u, said.rfind("0 0 " + m_Root + "/ОТК: ", 0)) << said;
    EXPECT_NE(std::string::npos, said.find(std::strerror(EMFILE))) << said;
    EXPECT_EQ(1u, m_Bench.Find({.m_Serial = "7"}).size());
}

TEST_P(RegisterTest, OlderSchemaIsMigratedWithItsEntries) {
    std::string error;
    {
        std::unique_ptr<ISqlConnection> connection = m_Register.Connect(error);
        ASSERT_NE(nullptr, connection) << error;
        ASSERT_TRUE(MigrateRegister(*connection, 1, error)) << error;
        ASSERT_TRUE(connection->Run(
            "INSERT INTO protocols (archive, path, sha256, size, mtime_ns, serial, model, mode, "
            "saved_at, saved_day, saved_utc, surname, surname_key, result, source) VALUES ('x', "
            "'ОТК/1-3-2006/a.htm', '', 0, 0, '5', NULL, 'otk', '', 20060301, 0, '', '', "
            "'passed', 'file')",
            {}, nullptr, error))
            << error;
    }
    auto& reg = m_Bench.Reg();
    SqlRows rows;
    ASSERT_TRUE(reg.Connection().Run("SELECT version FROM register_schema", {}, &rows, error));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(std::to_string(kRegisterSchemaVersion), rows[0][0].value_or(""));
    // Another bench's entry, kept and found, not checked against this disk.
    EXPECT_EQ(1u, m_Bench.Find({.m_Serial = "5"}).size());
    std::vector<CorrectionEntry> history;
    EXPECT_TRUE(reg.History("ОТК/1-3-2006/a.htm", history, error)) << error;

    // A register from a newer program is refused, not changed.
    ASSERT_TRUE(
        reg.Connection().Run("UPDATE register_schema SET version = 99", {}, nullptr, error));
    m_Bench.m_pRegister.reset();
    EXPECT_EQ(nullptr, m_Bench.Register(error));
    EXPECT_NE(std::string::npos, error.find("99")) << error;
}

// Every element of an entry, as one line: what the values' stream and the
// statistics read of it.
std::string ElementLine(const RegisterElement& e) {
    auto number = [](const std::optional<double>& n) {
        return n ? SqlNumberText(*n) : std::string("NULL");
    };
    return std::to_string(e.m_nOperation) + " " + std::to_string(e.m_nSlot) + " " + e.m_Name +
           " '" + e.m_Value + "' " + e.m_Verdict + " " + number(e.m_Number) + " [" +
           number(e.m_Low) + " " + number(e.m_High) + " '" + e.m_LowText + "' '" + e.m_HighText +
           "'] " + e.m_RangeSource;
}

std::vector<std::string> ElementLines(CProtocolRegister& reg, const std::string& relative) {
    std::optional<RegisterProtocol> entry;
    std::string error;
    EXPECT_TRUE(reg.Entry(relative, entry, error)) << error;
    std::vector<std::string> lines;
    for (const RegisterElement& e : entry ? entry->m_Elements : std::vector<RegisterElement>()) {
        lines.push_back(ElementLine(e));
    }
    return lines;
}

// The record's ranges are kept as it has them (here other than the
// catalogue's); an element it gives none takes the catalogue's, or none.
TEST_P(RegisterTest, EachValueKeepsItsNumberAndTheRangeOfItsRecord) {
    const char* const record = R"({"result": "outOfTolerance", "calculator": {"model": 3},
      "operations": [{"number": 2, "elements": [
        {"name": "t1.1", "valueText": "106.40", "unit": "°C", "lower": 106.3, "upper": 106.6,
         "lowerText": "106.30", "upperText": "106.60", "verdict": "inRange"},
        {"name": "t2.1", "valueText": "", "unit": "°C", "lower": 104.36, "upper": 104.56,
         "lowerText": "104.36", "upperText": "104.56", "verdict": "outOfRange"},
        {"name": "dt.1", "valueText": "2.10", "unit": "°C", "verdict": "outOfRange"},
        {"name": "t3.1", "valueText": "20.00 ?", "unit": "°C", "lower": null, "upper": null,
         "verdict": "notChecked"}]}]})";
    std::string file = m_Bench.Save(1, "2048", "Петров", record);
    std::string relative;
    ASSERT_TRUE(m_Bench.Reg().RelativePath(file, relative));
    EXPECT_EQ(ElementLines(m_Bench.Reg(), relative),
              (std::vector<std::string>{
                  "2 0 t1.1 '106.40' inRange 106.4 [106.3 106.6 '106.30' '106.60'] record",
                  "2 1 t2.1 '' outOfRange NULL [104.36 104.56 '104.36' '104.56'] record",
                  "2 2 dt.1 '2.10' outOfRange 2.1 [1.97 2.03 '1.97' '2.03'] catalogue",
                  "2 3 t3.1 '20.00 ?' notChecked NULL [NULL NULL '' ''] none",
              }));
}

// A protocol filed without its record (an older archive, a hand copy) gives
// the values it prints, each with the catalogue's range for its model and
// operation.
TEST_P(RegisterTest, AProtocolWithoutItsRecordTakesTheCatalogueRanges) {
    const std::string relative = "ОТК/1-3-2006/№9 M2 1-3-2006.htm";
    WriteFile(m_Root + "/" + relative, test::ProtocolWithValues(0, "9", "Иванов", 2,
                                                                {{0, "t1.1", "66.62", true},
                                                                 {0, "V1.2", "64.02", false},
                                                                 {0, "ta", "65.60", true},
                                                                 {1, "M2.1", "30.58", true},
                                                                 {1, "V1.1", "----", true}}));
    RebuildCounts counts;
    std::string error;
    ASSERT_TRUE(m_Bench.Reg().Rebuild(counts, error)) << error;
    ASSERT_EQ(1, counts.m_nIndexed);
    auto found = m_Bench.Find({.m_Serial = "9"});
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("file", found[0].m_Source);
    EXPECT_EQ("failed", found[0].m_Result);
    EXPECT_EQ(ElementLines(m_Bench.Reg(), relative),
              (std::vector<std::string>{
                  "1 0 t1.1 '66.62' inRange 66.62 [66.55 66.75 '66.55' '66.75'] catalogue",
                  // Model 2 does not test "ta": a hand copy that prints it has no range.
                  "1 16 ta '65.60' inRange 65.6 [NULL NULL '' ''] none",
                  "1 25 V1.2 '64.02' outOfRange 64.02 [63.99 64.01 '63.99' '64.01'] catalogue",
                  "2 3 V1.1 '----' inRange NULL [63.99 64.01 '63.99' '64.01'] catalogue",
                  "2 7 M2.1 '30.58' inRange 30.58 [30.54 30.6 '30.54' '30.60'] catalogue",
              }));
}

// A register of schema 4, as the program before numbers and ranges left it:
// opened by two programs at once, it is migrated once; before a rebuild its
// entries are found and their history read as before, their elements
// without numbers; a rebuild reads the unchanged file again and fills them.
TEST_P(RegisterTest, ASchemaFourRegisterIsMigratedAndARebuildFillsItsNumbers) {
    const std::string day = m_Root + "/ОТК/1-3-2006";
    const std::string relative = "ОТК/1-3-2006/№5 M3 1-3-2006.htm";
    const std::string file = m_Root + "/" + relative;
    WriteFile(file, test::ProtocolWithValues(0, "5", "Иванов", 3, {{0, "t1.1", "66.70", true}}));
    // Quiet folders, noted as they are: a find does not read them again.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(day, longAgo);
    fs::last_write_time(m_Root + "/ОТК", longAgo);
    int64_t nSize = 0;
    int64_t nMtimeNs = 0;
    ASSERT_TRUE(FileStamp(file, nSize, nMtimeNs));
    const std::string archive = HostName() + ":" + AbsoluteRoot(m_Root);
    std::string error;
    {
        std::unique_ptr<ISqlConnection> connection = m_Register.Connect(error);
        ASSERT_NE(nullptr, connection) << error;
        ASSERT_TRUE(MigrateRegister(*connection, 4, error)) << error;
        SqlRows rows;
        ASSERT_TRUE(connection->Run(
            "INSERT INTO protocols (archive, path, sha256, size, mtime_ns, serial, model, mode, "
            "saved_at, saved_day, saved_utc, surname, surname_key, result, source) VALUES (?, ?, "
            "?, ?, ?, '5', 3, 'otk', '2006-03-01T10:00:00+03:00', 20060301, 1141196400, "
            "'Иванов', 'иванов', 'passed', 'file') RETURNING id",
            {archive, relative, Sha256Hex(test::ReadFile(file)), nSize, nMtimeNs}, &rows, error))
            << error;
        ASSERT_TRUE(connection->Run(
            "INSERT INTO protocol_elements (protocol_id, operation, slot, name, value, unit, "
            "verdict) VALUES (?, 1, 0, 't1.1', '66.70', '°C', 'inRange')",
            {ColumnNumber(rows[0], 0)}, nullptr, error))
            << error;
        ASSERT_TRUE(connection->Run(
            "INSERT INTO corrections (archive, path, at, at_utc, os_user, host, field, "
            "old_value, new_value, sha256_before, sha256_after, kept) VALUES (?, ?, '', 0, 'u', "
            "'h', 'family', 'Петров', 'Иванов', '', '', 'history/a.htm')",
            {archive, relative}, nullptr, error))
            << error;
        for (const std::string& folder : {std::string("ОТК"), std::string("ОТК/1-3-2006")}) {
            struct stat st {};
            ASSERT_EQ(0, stat((m_Root + "/" + folder).c_str(), &st));
            int64_t nFolderNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            ASSERT_TRUE(StoreFolderStamp(*connection, archive, folder, nFolderNs, error)) << error;
        }
    }
    OpenTwiceAtOnce();

    CProtocolRegister& reg = m_Bench.Reg();
    SqlRows rows;
    ASSERT_TRUE(reg.Connection().Run("SELECT version FROM register_schema", {}, &rows, error));
    EXPECT_EQ((SqlRows{{std::to_string(kRegisterSchemaVersion)}}), rows);
    ASSERT_EQ(1u, m_Bench.Find({.m_Serial = "5"}).size());
    std::vector<CorrectionEntry> history;
    EXPECT_TRUE(reg.History(relative, history, error)) << error;
    EXPECT_EQ(1u, history.size());
    EXPECT_EQ(ElementLines(reg, relative),
              std::vector<std::string>{"1 0 t1.1 '66.70' inRange NULL [NULL NULL '' ''] "});
    int nValues = 0;
    EXPECT_TRUE(reg.ForEachValue(
        {}, [&](const RegisterProtocol&, const RegisterElement&) { return ++nValues > 0; }, error))
        << error;
    EXPECT_EQ(1, nValues);

    RebuildCounts counts;
    ASSERT_TRUE(reg.Rebuild(counts, error)) << error;
    EXPECT_EQ(1, counts.m_nIndexed);
    EXPECT_EQ(ElementLines(reg, relative),
              std::vector<std::string>{
                  "1 0 t1.1 '66.70' inRange 66.7 [66.55 66.75 '66.55' '66.75'] catalogue"});
    EXPECT_TRUE(reg.History(relative, history, error)) << error;
    EXPECT_EQ(1u, history.size());
    // Read once: the next rebuild finds it as held.
    counts = {};
    ASSERT_TRUE(reg.Rebuild(counts, error)) << error;
    EXPECT_EQ(0, counts.m_nIndexed);
    EXPECT_EQ(1, counts.m_nUnchanged);
}

// A register of schema 5, from before the bytes written were kept apart:
// opened by two programs at once, it is migrated once, and every entry it
// held is taken as written, so that a find marks none of them as changed
// outside the program; a file changed afterwards is marked.
TEST_P(RegisterTest, ASchemaFiveRegisterTakesItsEntriesAsWritten) {
    const std::string relative = "ОТК/1-3-2006/№5 M3 1-3-2006.htm";
    const std::string file = m_Root + "/" + relative;
    WriteFile(file, test::Protocol(0, "5", "Иванов"));
    std::string error;
    {
        std::unique_ptr<ISqlConnection> connection = m_Register.Connect(error);
        ASSERT_NE(nullptr, connection) << error;
        ASSERT_TRUE(MigrateRegister(*connection, 5, error)) << error;
        int64_t nSize = 0;
        int64_t nMtimeNs = 0;
        ASSERT_TRUE(FileStamp(file, nSize, nMtimeNs));
        ASSERT_TRUE(connection->Run(
            "INSERT INTO protocols (archive, path, sha256, size, mtime_ns, serial, model, mode, "
            "saved_at, saved_day, saved_utc, surname, surname_key, result, source, read_version) "
            "VALUES (?, ?, ?, ?, ?, '5', 3, 'otk', '2006-03-01T10:00:00+03:00', 20060301, "
            "1141196400, 'Иванов', 'иванов', 'passed', 'file', 1)",
            {HostName() + ":" + AbsoluteRoot(m_Root), relative, Sha256Hex(test::ReadFile(file)),
             nSize, nMtimeNs},
            nullptr, error))
            << error;
    }
    OpenTwiceAtOnce();
    CProtocolRegister& reg = m_Bench.Reg();
    SqlRows rows;
    ASSERT_TRUE(reg.Connection().Run("SELECT count(*) FROM protocols WHERE written_sha256 = sha256",
                                     {}, &rows, error))
        << error;
    EXPECT_EQ((SqlRows{{"1"}}), rows);
    std::vector<RegisterProtocol> found = m_Bench.Find({.m_Serial = "5"});
    ASSERT_EQ(1u, found.size());
    EXPECT_FALSE(found[0].ChangedOutside());
    WriteFile(file, test::Protocol(0, "5", "Петров"));
    found = m_Bench.Find({.m_Serial = "5"});
    ASSERT_EQ(1u, found.size());
    EXPECT_TRUE(found[0].ChangedOutside());
    EXPECT_EQ("Петров", found[0].m_Surname);
}

// The stream of values goes through every match page after page, in the
// order of time (entries of the same time by the order they were entered),
// once each, with its protocol's facts; the filters are those of a find,
// and the sink may stop it.
TEST_P(RegisterTest, ValuesStreamInTimeOrderThroughAFilter) {
    constexpr int kEntries = 450;  // more than two pages
    CProtocolRegister& reg = m_Bench.Reg();
    std::string error;
    auto utcOf = [](int i) { return int64_t(1141196400) + (kEntries - 1 - i) / 2; };
    {
        CWriteTransaction transaction(reg.Connection(), error);
        ASSERT_TRUE(transaction.Begun()) << error;
        for (int i = 0; i < kEntries; ++i) {
            RegisterProtocol entry;
            // Another bench's entries: the walk of this archive leaves them.
            entry.m_Archive = "bench2:/HM21Arch";
            entry.m_Path = "ОТК/1-3-2006/" + std::to_string(i) + ".htm";
            entry.m_Serial = i % 3 == 0 ? "A77" : std::to_string(i);
            entry.m_nModel = 3;
            entry.m_Mode = i % 2 == 0 ? "otk" : "poverka";
            entry.m_Surname = "Иванов";
            entry.m_Result = "passed";
            entry.m_Source = "record";
            SetSavedTime(entry, std::time_t(utcOf(i)));
            entry.m_Elements = {{1, 0, "t1.1", std::to_string(i), "°C", "inRange", double(i), 66.55,
                                 66.75, "66.55", "66.75", "record"},
                                {2, 3, "V1.1", "", "м3", "notChecked"}};
            ASSERT_TRUE(StoreProtocol(reg.Connection(), entry, error)) << error;
        }
        ASSERT_TRUE(transaction.Commit(error)) << error;
    }
    auto stream = [&](const RegisterFilter& filter, int nStopAfter = -1) {
        std::vector<std::string> lines;
        std::string error;
        EXPECT_TRUE(reg.ForEachValue(
            filter,
            [&](const RegisterProtocol& p, const RegisterElement& e) {
                EXPECT_TRUE(p.m_Elements.empty());
                lines.push_back(p.m_Path + " " + p.m_Serial + " " + p.m_Mode + " " +
                                std::to_string(p.m_nSavedUtc) + " " + p.m_Surname + " " +
                                std::to_string(p.m_nModel.value_or(0)) + " | " + ElementLine(e));
                return int(lines.size()) != nStopAfter;
            },
            error))
            << error;
        return lines;
    };
    auto expected = [&](auto matches) {
        std::vector<int> order;
        for (int i = 0; i < kEntries; ++i) {
            if (matches(i)) {
                order.push_back(i);
            }
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return utcOf(a) < utcOf(b); });
        std::vector<std::string> lines;
        for (int i : order) {
            std::string head = "ОТК/1-3-2006/" + std::to_string(i) + ".htm " +
                               (i % 3 == 0 ? "A77" : std::to_string(i)) + " " +
                               (i % 2 == 0 ? "otk" : "poverka") + " " + std::to_string(utcOf(i)) +
                               " Иванов 3 | ";
            lines.push_back(head + "1 0 t1.1 '" + std::to_string(i) + "' inRange " +
                            std::to_string(i) + " [66.55 66.75 '66.55' '66.75'] record");
            lines.push_back(head + "2 3 V1.1 '' notChecked NULL [NULL NULL '' ''] ");
        }
        return lines;
    };
    // Lines by lines, so that a difference shows where it is.
    auto same = [](const std::vector<std::string>& streamed, const std::vector<std::string>& want) {
        ASSERT_EQ(streamed.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(streamed[i], want[i]) << "line " << i;
        }
    };
    same(stream({}), expected([](int) { return true; }));
    same(stream({.m_Serial = "A77", .m_Mode = "poverka"}),
         expected([](int i) { return i % 3 == 0 && i % 2 == 1; }));
    EXPECT_TRUE(stream({.m_Serial = "none"}).empty());
    EXPECT_EQ(stream({}, 5).size(), 5u);
}

// The characteristics of the matches are the elements checked in any of
// them, by operation and slot; the stream hands on every protocol before its
// values, one without values too.
TEST_P(RegisterTest, CharacteristicsAreTheCheckedElementsAndEveryProtocolIsStreamed) {
    CProtocolRegister& reg = m_Bench.Reg();
    std::string error;
    auto store = [&](const std::string& name, const std::string& serial, std::time_t t,
                     std::vector<RegisterElement> elements) {
        RegisterProtocol entry;
        entry.m_Archive = "bench2:/HM21Arch";
        entry.m_Path = "ОТК/1-3-2006/" + name;
        entry.m_Serial = serial;
        entry.m_Mode = "otk";
        entry.m_Result = "passed";
        entry.m_Source = "record";
        SetSavedTime(entry, t);
        entry.m_Elements = std::move(elements);
        ASSERT_TRUE(StoreProtocol(reg.Connection(), entry, error)) << error;
    };
    store("a.htm", "1", 1141196400,
          {{2, 3, "V1.1", "1.5", "м3", "inRange"}, {1, 7, "t2.1", "", "°C", "notChecked"}});
    store("b.htm", "2", 1141196401,
          {{1, 0, "t1.1", "66.7", "°C", "outOfRange"}, {1, 7, "t2.1", "", "°C", "notChecked"}});
    store("c.htm", "2", 1141196402, {});
    auto characteristics = [&](const RegisterFilter& filter) {
        std::vector<RegisterCharacteristic> found;
        EXPECT_TRUE(reg.Characteristics(filter, found, error)) << error;
        std::vector<std::string> lines;
        for (const RegisterCharacteristic& c : found) {
            lines.push_back(std::to_string(c.m_nOperation) + " " + std::to_string(c.m_nSlot) + " " +
                            c.m_Name + " " + c.m_Unit);
        }
        return lines;
    };
    EXPECT_EQ(characteristics({}), (std::vector<std::string>{"1 0 t1.1 °C", "2 3 V1.1 м3"}));
    EXPECT_EQ(characteristics({.m_Serial = "2"}), std::vector<std::string>{"1 0 t1.1 °C"});
    EXPECT_TRUE(characteristics({.m_Serial = "3"}).empty());

    std::vector<std::string> streamed;
    EXPECT_TRUE(reg.ForEachValue(
        {},
        [&](const RegisterProtocol&, const RegisterElement& e) {
            streamed.push_back("  " + e.m_Name);
            return true;
        },
        error,
        [&](const RegisterProtocol& p) {
            streamed.push_back(p.m_Path);
            return true;
        }))
        << error;
    EXPECT_EQ(streamed, (std::vector<std::string>{"ОТК/1-3-2006/a.htm", "  t2.1", "  V1.1",
                                                  "ОТК/1-3-2006/b.htm", "  t1.1", "  t2.1",
                                                  "ОТК/1-3-2006/c.htm"}));
}

// Two benches save and correct at the same time against one register.
TEST_P(RegisterTest, TwoProcessesAtOnceLoseAndDuplicateNothing) {
    constexpr int kEach = 15;
    chmod(m_Folder.Path().c_str(), 0755);
    auto work = [&](int nBench) {
        return [&, nBench](test::CForkedChild&) -> std::string {
            CMessageRecorder recorder;
            CScopedMessageSink scoped(recorder);
            CBench bench(m_Register.Location(), m_Root + std::to_string(nBench));
            fs::create_directories(m_Root + std::to_string(nBench));
            for (int i = 0; i < kEach; ++i) {
                std::string serial = std::to_string(nBench * 1000 + i);
                std::string file = bench.Save(i % 2, serial, "Иванов");
                bench.m_Host.Show(file);
                bench.m_Host.m_FamilyTyped = W("Петров");
                if (bench.m_Editor.ChangeFamily() != 1) {
                    std::string said = "correction " + serial + " failed";
                    for (const std::string& text : recorder.Texts()) {
                        said += ": " + Cp1251ToUtf8(text);
                    }
                    return said;
                }
            }
            return recorder.Texts().empty() ? "ok" : Cp1251ToUtf8(recorder.Texts()[0]);
        };
    };
    // The schema is made by the two as well.
    test::CForkedChild one(work(1));
    test::CForkedChild two(work(2));
    EXPECT_EQ("ok", one.HearAll());
    EXPECT_EQ("ok", two.HearAll());
    one.Wait();
    two.Wait();

    std::string error;
    auto reg = CProtocolRegister::Open(m_Register.Location(), m_Root + "1", error);
    ASSERT_NE(nullptr, reg) << error;
    SqlRows rows;
    ASSERT_TRUE(reg->Connection().Run(
        "SELECT count(*), count(DISTINCT serial), min(surname), max(surname) FROM protocols", {},
        &rows, error))
        << error;
    EXPECT_EQ((SqlRow{std::to_string(2 * kEach), std::to_string(2 * kEach), "Петров", "Петров"}),
              rows[0]);
    rows.clear();
    ASSERT_TRUE(reg->Connection().Run(
        "SELECT count(*), count(DISTINCT archive || path) FROM corrections", {}, &rows, error));
    EXPECT_EQ((SqlRow{std::to_string(2 * kEach), std::to_string(2 * kEach)}), rows[0]);
}

// A register that cannot be reached: a protocol outside the archive is
// corrected as ever; one inside is not corrected without its history.
TEST(ArchiveHistoryTest, AnUnreachableRegisterStopsOnlyCorrectionsInTheArchive) {
    test::CTempFolder folder;
    CMessageRecorder messages;
    CScopedMessageSink scoped(messages);
    std::string root = folder / "HM21Arch";
    CBench bench({SqlEngine::kPostgres, "host=" + folder.Path() + " dbname=none password=x"}, root);
    std::string outside = folder / "TempReport.tmp";
    std::string inside = root + "/ОТК/1-3-2006/№7 M2 1-3-2006.htm";
    WriteFile(outside, test::Protocol(0, "7", "Иванов"));
    WriteFile(inside, test::Protocol(0, "7", "Иванов"));
    const std::string before = test::ReadFile(inside);
    bench.m_Host.m_PriborNoTyped = "8";
    bench.m_Host.Show(outside);
    EXPECT_EQ(1, bench.m_Editor.ChangeSerialNumber());
    EXPECT_TRUE(messages.Texts().empty());
    bench.m_Host.Show(inside);
    EXPECT_EQ(0, bench.m_Editor.ChangeSerialNumber());
    ASSERT_EQ(1u, messages.Texts().size());
    EXPECT_EQ(0u, messages.Texts()[0].rfind(W("Реестр протоколов недоступен"), 0));
    EXPECT_TRUE(test::ReadFile(inside) == before);
    EXPECT_FALSE(fs::exists(root + "/history"));
}

// The server ends the program's session between two commands (a restart, an
// administrator): the next save and correction go through a new connection,
// with nothing lost.
TEST(PostgresAccessTest, ADroppedConnectionIsOpenedAnew) {
    test::CTempFolder folder;
    CMessageRecorder messages;
    CScopedMessageSink scoped(messages);
    CTestRegister reg("postgres", folder.Path());
    std::string root = folder / "HM21Arch";
    fs::create_directories(root);
    CBench bench(reg.Location(), root);
    std::string setting = reg.Location().m_Target;
    bench.m_pAccess =
        std::make_unique<CRegisterAccess>([&] { return setting; }, [&] { return root; });
    std::string first = bench.Save(0, "7", "Иванов");
    ASSERT_EQ(1u, bench.Find({.m_Serial = "7"}).size());

    reg.DropSessions();
    bench.m_Host.Show(first);
    bench.m_Host.m_PriborNoTyped = "8";
    EXPECT_EQ(1, bench.m_Editor.ChangeSerialNumber());
    reg.DropSessions();
    bench.Save(1, "9", "Петров");
    EXPECT_TRUE(messages.Texts().empty()) << Cp1251ToUtf8(messages.Texts()[0]);

    auto found = bench.Find({.m_Serial = "8"});
    ASSERT_EQ(1u, found.size());
    std::vector<CorrectionEntry> history;
    std::string error;
    ASSERT_TRUE(bench.Reg().History(found[0].m_Path, history, error)) << error;
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ("7", history[0].m_OldValue);
    EXPECT_EQ(1u, bench.Find({.m_Serial = "9"}).size());
}

INSTANTIATE_TEST_SUITE_P(Engines, RegisterTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumbra
