/*
 * Exercises filing a shown protocol into the archive and opening a stored one, with real files in
 * a temporary folder and a fake host in place of the window and its dialogs. Plain tests cover the
 * pieces alone: escapes in a location, the serial record, names and companion paths. The
 * ArchiveTest cases run whole operations: the host's location leads to the source file, the mode
 * and date pick the folder, the serial number and model make the name, and the dialog's answer
 * decides the destination. They set the host's fields first, then read back files, recorded
 * requests and messages.
 */
#include "documents/report_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "documents/protocol_markers.h"
#include "documents/report_companions.h"
#include "documents/shown_file.h"
#include "platform/message_sink.h"
#include "platform/text.h"
#include "tests/documents/document_compare.h"
#include "tests/documents/fake_report_host.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Message boxes carry Windows-1251 text while this source is UTF-8, so expected texts are
// converted before they are compared.
const std::string kHexMessage = Utf8ToCp1251("Ошибка выполнения ConvertStringToHexCode()!");

TEST(ConvertStringToHexCode, DigitsLettersAndJunk) {
    // A character that is no hex digit counts as zero in its own place and the call still
    // succeeds: "G1" gives 0x01 and "1-" gives 0x10.
    struct Case {
        const char* m_pHex;
        int m_nByte;
    } cases[] = {{"20", 0x20}, {"5B", 0x5B}, {"5b", 0x5B}, {"fF", 0xFF},
                 {"zz", 0x00}, {"G1", 0x01}, {"1-", 0x10}};
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a call that left the byte alone would show,
        // even for "zz", which gives 0.
        uint8_t byte = 0xAA;
        EXPECT_EQ(1, ConvertStringToHexCode(c.m_pHex, byte)) << c.m_pHex;
        EXPECT_EQ(c.m_nByte, byte) << c.m_pHex;
    }
}

TEST(ConvertStringToHexCode, WrongLengthFailsWithItsMessage) {
    // Only a text of exactly two characters is converted. Too short and too long fail alike, with
    // one error box each.
    for (const char* pHex : {"", "4", "123"}) {
        CMessageRecorder recorder;
        CScopedMessageSink scoped(recorder);
        uint8_t byte = 0;
        EXPECT_EQ(0, ConvertStringToHexCode(pHex, byte));
        auto messages = recorder.Messages();
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(kHexMessage, messages[0].m_Text);
        EXPECT_EQ(Utf8ToCp1251("Ошибка"), messages[0].m_Caption);
        EXPECT_EQ(MsgIcon::kError, messages[0].m_Icon);
    }
}

TEST(ShownFile, LocationsDecode) {
    struct Case {
        const char* m_pLocation;
        const char* m_pFile;
    } cases[] = {
        {"file:///C:/HM21Arch/ОТК/1-3-2006/№7%20M2%201-3-2006.htm",
         "/C:/HM21Arch/ОТК/1-3-2006/№7 M2 1-3-2006.htm"},
        {"file:///tmp/a%5Bb%5d.htm", "/tmp/a[b].htm"},
        {"file:///home/op/%D0%9E%D0%A2%D0%9A/%E2%84%967.htm", "/home/op/ОТК/№7.htm"},
        {"file:///tmp/100%25.htm", "/tmp/100%.htm"},
        {"about:blank", "about:blank"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A preset text shows that the result is replaced, also where the decoded name is empty.
        std::string file = "before";
        EXPECT_EQ(1, ShownFileOfLocation(c.m_pLocation, file)) << c.m_pLocation;
        EXPECT_EQ(c.m_pFile, file) << c.m_pLocation;
    }
}

TEST(ShownFile, CutEscapeFailsAndKeepsTheText) {
    CMessageRecorder recorder;
    CScopedMessageSink scoped(recorder);
    std::string file = "before";
    // The "%20" before the cut "%4" is sound, yet nothing of the half-decoded name may reach the
    // caller: the text changes only when the whole location decodes.
    EXPECT_EQ(0, ShownFileOfLocation("file:///tmp/report%20x%4", file));
    EXPECT_EQ("before", file);
    EXPECT_EQ(std::vector<std::string>{kHexMessage}, recorder.Texts());
}

// The serial record that both the archive's reading and the editor's
// replacement work on: the first marker, and the first end after it only.
TEST(SerialRecord, SpansFromTheFirstMarkerToTheEndAfterIt) {
    const std::string marker(kSerialMarker);
    const std::string end(kSerialEnd);
    // The range is half open: m_nFrom is the marker's first byte and m_nTo the first byte of the
    // end mark, which is not part of the record. For "ab" and a record the range starts at 2 and
    // ends at 2 plus the record's length.
    struct Case {
        std::string m_Text;
        int m_nFound;
        size_t m_nFrom, m_nTo;
    };
    const std::string record = marker + " <U>7</U>";
    // The second case has an end mark before the marker, which must be skipped. In the fourth it
    // is the only one, so there is no record at all.
    const Case cases[] = {
        {"ab" + record + end + "x" + end, 1, 2, 2 + record.size()},
        {end + "ab" + record + end, 1, end.size() + 2, end.size() + 2 + record.size()},
        {record + end + marker + " 8" + end, 1, 0, record.size()},
        {end + record, 0, 0, 0},
        {"no record" + end, 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        size_t from = 0;
        size_t to = 0;
        ASSERT_EQ(c.m_nFound, FindSerialRecord(c.m_Text, from, to)) << c.m_Text;
        // The offsets are compared only for a found record; after a failure the test asks nothing
        // of them.
        if (c.m_nFound != 0) {
            EXPECT_EQ(c.m_nFrom, from) << c.m_Text;
            EXPECT_EQ(c.m_nTo, to) << c.m_Text;
        }
    }
}

// The name is cut at its first dot, not its last: "x.tar.gz" becomes "x.htm". A dot in a folder's
// name, as in "a.b", does not count.
TEST(ArchiveNames, ExtensionIsForcedToHtm) {
    EXPECT_EQ("/arch/report.htm", CReportArchive::WithHtmExtension("/arch/report.html"));
    EXPECT_EQ("/arch/report.htm", CReportArchive::WithHtmExtension("/arch/report"));
    EXPECT_EQ("/arch/a.b/x.htm", CReportArchive::WithHtmExtension("/arch/a.b/x"));
    EXPECT_EQ("/arch/x.htm", CReportArchive::WithHtmExtension("/arch/x.tar.gz"));
}

// The serial number is free text, so each character that could change the path becomes one
// underscore: the six characters of "../../" give six underscores. The result has no extension;
// the save adds it.
TEST(ArchiveNames, SuggestedNameStaysOneNameInTheDayFolder) {
    ReportDate date{1, 3, 2006};
    EXPECT_EQ("№7 M2 1-3-2006", CReportArchive::SuggestedFileName("7", 2, date));
    EXPECT_EQ("№______etc_x M2 1-3-2006",
              CReportArchive::SuggestedFileName("../../etc/x", 2, date));
    EXPECT_EQ("№a_b_c M4 1-3-2006", CReportArchive::SuggestedFileName("a\\b\nc", 4, date));
    // A dot would be taken for the start of the extension when it is forced.
    EXPECT_EQ("№7_5 M2 1-3-2006", CReportArchive::SuggestedFileName("7.5", 2, date));
    // Only the serial number is shortened to meet the limit. Model and date at the end survive,
    // because they tell protocols of one device apart.
    std::string longName = CReportArchive::SuggestedFileName(std::string(400, '9'), 3, date);
    EXPECT_LE(longName.size(), kMaxSuggestedNameBytes);
    EXPECT_TRUE(longName.ends_with("9 M3 1-3-2006")) << longName;
    // Cyrillic serials are cut on a whole character.
    std::string cyr =
        CReportArchive::SuggestedFileName(Utf8ToCp1251(std::string(300, 'x') + "Я"), 3, date);
    EXPECT_EQ(cyr, Cp1251ToUtf8(Utf8ToCp1251(cyr)));
}

// Gives each test its own archive root, temporary protocol and message recorder. One fake host
// serves as all three collaborators of the archive, so a test steers a save by setting the host's
// fields and sees its effects there. The pane's number is 111, unlike the serials in the
// documents, so a suggested name shows which of the two was used.
class ArchiveTest : public ::testing::Test {
  protected:
    ArchiveTest() {
        m_Host.m_ArchCatalog = m_Folder / "HM21Arch";
        m_Host.m_TempReport = m_Folder / "TempReport.tmp";
        m_Host.m_PriborNo = "111";
        m_Host.m_Today = {1, 3, 2006};
    }
    // Shows a stored protocol as the view would.
    std::string ShowProtocol(const std::string& name, const std::string& bytes) {
        std::string path = m_Folder / name;
        WriteFile(path, bytes);
        m_Host.Show(path);
        return path;
    }
    // The day folder for report mode 0. The date is written without leading zeros, and the path
    // follows m_ArchCatalog as it stands at the time of the call.
    std::string OtkDay() const { return m_Host.m_ArchCatalog + "/ОТК/1-3-2006"; }

    // The order of these members matters: the constructor builds the host's paths from m_Folder,
    // m_Archive is given m_Host, and m_Scoped is given m_Recorder. Destruction runs the other way
    // round, so the message sink is released before its recorder and the folder goes last.
    test::CTempFolder m_Folder;
    test::CFakeReportHost m_Host;
    CReportArchive m_Archive{m_Host, m_Host, m_Host};
    CMessageRecorder m_Recorder;
    CScopedMessageSink m_Scoped{m_Recorder};
};

// The serial number 7 comes from the document, not from the pane. The model in the name is the
// host's, M2, although the protocol was generated for model 3.
TEST_F(ArchiveTest, SavesIntoTheDayFolderUnderTheSuggestedName) {
    std::string protocol = test::Protocol(0, "7", "Иванов");
    ShowProtocol("TempReport.tmp", protocol);
    m_Archive.SaveShownProtocol();

    ASSERT_EQ(1u, m_Host.m_SaveRequests.size());
    const SaveDialogRequest& request = m_Host.m_SaveRequests[0];
    EXPECT_EQ(Utf8ToCp1251("Сохранить как..."), request.m_Title);
    EXPECT_EQ(Utf8ToCp1251("HTML документы (*.htm)"), request.m_FileType);
    EXPECT_EQ("*.htm", request.m_Pattern);
    EXPECT_EQ(OtkDay(), request.m_InitialDir);
    EXPECT_EQ("№7 M2 1-3-2006", request.m_InitialName);
    EXPECT_TRUE(fs::is_directory(OtkDay()));
    // The copy must match byte for byte. No answer was set for the dialog, and the protocol lands
    // under the proposed name with the extension added.
    EXPECT_EQ(protocol, ReadFile(OtkDay() + "/№7 M2 1-3-2006.htm"));
    EXPECT_TRUE(m_Recorder.Messages().empty());
    // Saving leaves the view alone.
    EXPECT_EQ(1u, m_Host.m_Shown.size());
}

// The dialog's question is about the file really written: "report.html"
// chosen beside an existing "report.htm" asks to replace that one.
TEST_F(ArchiveTest, SaveDialogAsksAboutTheFileThatWillBeWritten) {
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    m_Archive.SaveShownProtocol();
    ASSERT_EQ(1u, m_Host.m_SaveRequests.size());
    // The callback that the dialog would use is called here directly. It looks at the disk on each
    // call: the same chosen name asks about creating a file first and about replacing it once
    // "report.htm" has been written.
    const auto& confirm = m_Host.m_SaveRequests[0].m_Confirm;
    ASSERT_TRUE(confirm);
    const std::string day = OtkDay();
    SaveConfirmation create = confirm(day + "/report.html");
    EXPECT_FALSE(create.m_bReplaces);
    EXPECT_EQ(Utf8ToCp1251("Файл \"report.htm\" не существует.\r\nСоздать его?"), create.m_Text);
    WriteFile(day + "/report.htm", "old");
    SaveConfirmation replace = confirm(day + "/report.html");
    EXPECT_TRUE(replace.m_bReplaces);
    EXPECT_EQ(Utf8ToCp1251("Файл \"report.htm\" уже существует.\r\nЗаменить его?"), replace.m_Text);
    // The save above has already stored this protocol with its extension, so the bare name counts
    // as a replacement too.
    EXPECT_TRUE(confirm(day + "/№7 M2 1-3-2006").m_bReplaces);
}

// Enter answers the question: "Да" creates a new file, the common path of a
// new protocol in the day folder; replacing a file is never the default.
TEST_F(ArchiveTest, EnterCreatesANewFileButNeverReplacesOne) {
    const std::string day = OtkDay();
    std::filesystem::create_directories(day);
    EXPECT_TRUE(CReportArchive::ConfirmationFor(day + "/new.htm").m_bYesIsDefault);
    WriteFile(day + "/old.htm", "old");
    EXPECT_FALSE(CReportArchive::ConfirmationFor(day + "/old.htm").m_bYesIsDefault);
    // "old.html" would replace "old.htm".
    EXPECT_FALSE(CReportArchive::ConfirmationFor(day + "/old.html").m_bYesIsDefault);
}

// Every filed protocol tells the operator where it went, the fallback name
// included; a save that stored nothing tells nothing.
TEST_F(ArchiveTest, ASaveSaysWhereTheProtocolWent) {
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    ASSERT_EQ(1, m_Archive.SaveShownProtocol());
    ASSERT_EQ(1u, m_Host.m_SavedNotices.size());
    EXPECT_EQ("Протокол сохранен: " + OtkDay() + "/№7 M2 1-3-2006.htm", m_Host.m_SavedNotices[0]);

    // The return value and the notice go together: a cancelled dialog and a copy into a missing
    // folder both give 0 and leave the count of notices at one.
    m_Host.m_SaveAnswer = {DialogAnswer::kCancelled, "", 0, 0};
    EXPECT_EQ(0, m_Archive.SaveShownProtocol());
    m_Host.m_SaveAnswer = {DialogAnswer::kConfirmed, m_Folder / "no-such-folder/x", 0, 0};
    EXPECT_EQ(0, m_Archive.SaveShownProtocol());
    EXPECT_EQ(1u, m_Host.m_SavedNotices.size());

    // A dialog that fails is not a cancelled one: the protocol is stored under the fallback name,
    // the call returns 1 and the notice names the file with "(error)".
    m_Host.m_SaveAnswer = {DialogAnswer::kFailed, "", 0x3002, 0};
    ASSERT_EQ(1, m_Archive.SaveShownProtocol());
    ASSERT_EQ(2u, m_Host.m_SavedNotices.size());
    EXPECT_EQ("Протокол сохранен: " + OtkDay() + "/№7 M2 1-3-2006(error).htm",
              m_Host.m_SavedNotices[1]);
}

// A print to a PDF file proposes the protocol of the last run under the
// name the save suggests, in the day folder (made for it), and a stored one
// beside itself; the title is the name, the author the signature's surname,
// else the pane's.
TEST_F(ArchiveTest, APdfIsProposedInTheDayFolderOrBesideTheStoredProtocol) {
    // The pane's surname differs from the signature's, so the author shows which source was used.
    m_Host.m_Family = Utf8ToCp1251("Сидоров");
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    PdfProposal proposal = m_Archive.ProposePdf();
    EXPECT_EQ(OtkDay() + "/№7 M2 1-3-2006.pdf", proposal.m_Path);
    EXPECT_TRUE(fs::is_directory(OtkDay()));
    // Made for the dialog, the day folder goes again unless the file went
    // there; a folder that is there already stays.
    ASSERT_TRUE(proposal.m_Closed);
    // An empty path means that no PDF was made. The folder is then removed, and the next proposal
    // has to make it again.
    proposal.m_Closed("");
    EXPECT_FALSE(fs::exists(OtkDay()));
    proposal = m_Archive.ProposePdf();
    // No PDF is really written here: the path handed back is enough for the folder to be kept.
    proposal.m_Closed(proposal.m_Path);
    EXPECT_TRUE(fs::is_directory(OtkDay()));
    // The folder existed before this proposal, so there is nothing to undo and no callback is
    // given.
    EXPECT_FALSE(m_Archive.ProposePdf().m_Closed);
    EXPECT_EQ("№7 M2 1-3-2006", proposal.m_Info.m_Title);
    EXPECT_EQ("Иванов", proposal.m_Info.m_Author);

    // This file is not the temporary protocol, so its own name counts: M4 stays in the title and
    // the path, although the host's model is 2.
    const std::string stored = ShowProtocol("№9 M4 2-2-2005.htm", test::Protocol(1, "9", "Петров"));
    proposal = m_Archive.ProposePdf();
    EXPECT_EQ(m_Folder / "№9 M4 2-2-2005.pdf", proposal.m_Path);
    EXPECT_EQ("№9 M4 2-2-2005", proposal.m_Info.m_Title);
    EXPECT_EQ("Петров", proposal.m_Info.m_Author);

    // Nothing shown: the pane's number and surname.
    m_Host.Show(kAboutBlank);
    proposal = m_Archive.ProposePdf();
    EXPECT_EQ(OtkDay() + "/№111 M2 1-3-2006.pdf", proposal.m_Path);
    EXPECT_EQ("Сидоров", proposal.m_Info.m_Author);
    EXPECT_TRUE(m_Recorder.Messages().empty());
}

// A root written by hand with separators at its end names the same folders
// as the one the dialog stores.
TEST_F(ArchiveTest, TheRootIsReadWithoutItsTrailingSeparators) {
    const std::string root = m_Host.m_ArchCatalog;
    // From here on OtkDay() would contain the doubled separator, so the expected paths are built
    // from the saved root.
    m_Host.m_ArchCatalog = root + "//";
    EXPECT_EQ(m_Host.ArchCatalog(), root);
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    EXPECT_EQ(1, m_Archive.SaveShownProtocol());
    ASSERT_EQ(1u, m_Host.m_SaveRequests.size());
    EXPECT_EQ(root + "/ОТК/1-3-2006", m_Host.m_SaveRequests[0].m_InitialDir);
    EXPECT_TRUE(fs::exists(root + "/ОТК/1-3-2006/№7 M2 1-3-2006.htm"));
}

TEST_F(ArchiveTest, ModeAtTheMomentOfSavingPicksTheFolder) {
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    // The mode changes after the protocol, made in mode 0, is already on view. The mode held by
    // the host at the time of the save decides, not the one the document was made in.
    m_Host.m_nReportMode = 1;
    m_Archive.SaveShownProtocol();
    EXPECT_TRUE(fs::exists(m_Host.m_ArchCatalog + "/ПОВЕРИТЕЛЬ/1-3-2006/№7 M2 1-3-2006.htm"));
    EXPECT_FALSE(fs::exists(m_Host.m_ArchCatalog + "/ОТК"));
}

TEST_F(ArchiveTest, ChosenNamesGetTheHtmExtension) {
    std::string protocol = test::Protocol(1, "7", "Тест");
    ShowProtocol("shown.htm", protocol);
    // This folder is made beforehand because a folder chosen in the dialog is not created by the
    // save; only the archive's own day folder is.
    fs::create_directories(m_Folder / "a.b");
    struct Case {
        std::string m_Chosen;
        std::string m_Stored;
    } cases[] = {
        {m_Folder / "report.html", m_Folder / "report.htm"},
        {m_Folder / "report", m_Folder / "report.htm"},
        {m_Folder / "a.b/x", m_Folder / "a.b/x.htm"},
    };
    // The view is set once for all three rounds, which works because a save does not change what
    // is shown. The first two choices end in the same file, the second round replacing the first
    // one's copy.
    for (const Case& c : cases) {
        m_Host.m_SaveAnswer = {DialogAnswer::kConfirmed, c.m_Chosen, 0, 0};
        m_Archive.SaveShownProtocol();
        EXPECT_EQ(protocol, ReadFile(c.m_Stored)) << c.m_Chosen;
    }
    EXPECT_FALSE(fs::exists(m_Folder / "report.html"));
    EXPECT_TRUE(m_Recorder.Messages().empty());
}

// Serial numbers with a dot keep their model and date and stay apart.
TEST_F(ArchiveTest, SerialsWithADotAreFiledApart) {
    // Left as dots, both serials would be cut at the dot when the extension is forced and end as
    // "№7.htm", the second protocol replacing the first.
    std::string first = test::Protocol(0, "7.5", "Иванов");
    std::string second = test::Protocol(0, "7.6", "Иванов");
    ShowProtocol("first.htm", first);
    m_Archive.SaveShownProtocol();
    ShowProtocol("second.htm", second);
    m_Archive.SaveShownProtocol();
    EXPECT_TRUE(test::SameDocument(first, ReadFile(OtkDay() + "/№7_5 M2 1-3-2006.htm")));
    EXPECT_TRUE(test::SameDocument(second, ReadFile(OtkDay() + "/№7_6 M2 1-3-2006.htm")));
}

TEST_F(ArchiveTest, NothingShownGivesAnEmptyFile) {
    fs::create_directories(OtkDay());
    std::string stored = OtkDay() + "/№111 M2 1-3-2006.htm";
    WriteFile(stored, "an older protocol");
    // Without a shown document the pane's 111 gives the name, and the save still goes through: the
    // older file of that name is replaced by one with no bytes.
    m_Archive.SaveShownProtocol();
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_EQ("", ReadFile(stored));
}

TEST_F(ArchiveTest, DocumentWithoutSerialRecordSuggestsThePaneText) {
    // No serial marker in the text, so the lookup finds nothing and the pane's number steps in.
    ShowProtocol("plain.htm", "<HTML>no header here</HTML>");
    m_Archive.SaveShownProtocol();
    ASSERT_EQ(1u, m_Host.m_SaveRequests.size());
    EXPECT_EQ("№111 M2 1-3-2006", m_Host.m_SaveRequests[0].m_InitialName);
}

TEST_F(ArchiveTest, ModelBeforeAnyRunComesFromTheDocument) {
    // A model of 0 stands for no run yet. The name then takes the model from the document, which
    // was generated for model 4.
    m_Host.m_nModel = 0;
    ShowProtocol("old.htm", test::Protocol(0, "12", "Иванов", 4));
    m_Archive.SaveShownProtocol();
    ASSERT_EQ(1u, m_Host.m_SaveRequests.size());
    EXPECT_EQ("№12 M4 1-3-2006", m_Host.m_SaveRequests[0].m_InitialName);
}

TEST_F(ArchiveTest, BrokenLocationFallsBackToTheTemporaryProtocol) {
    std::string protocol = test::Protocol(0, "5", "Иванов");
    WriteFile(m_Host.m_TempReport, protocol);
    // The location ends in a cut escape and cannot be decoded, so the bytes come from the
    // temporary protocol. The name still uses the pane's 111, not the 5 in that file.
    m_Host.m_Location = "file:///nowhere%4";
    m_Archive.SaveShownProtocol();
    EXPECT_EQ(protocol, ReadFile(OtkDay() + "/№111 M2 1-3-2006.htm"));
    // How often the location is decoded is left open; each message must be the one about the
    // escape.
    for (const std::string& text : m_Recorder.Texts()) {
        EXPECT_EQ(kHexMessage, text);
    }
}

TEST_F(ArchiveTest, CancelledDialogStoresNothing) {
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    m_Host.m_SaveAnswer = {DialogAnswer::kCancelled, "", 0, 0};
    m_Archive.SaveShownProtocol();
    // The day folder is made before the dialog opens, because the dialog starts in it. Cancelling
    // leaves it in place and empty.
    EXPECT_TRUE(fs::is_empty(OtkDay()));
    EXPECT_TRUE(m_Recorder.Messages().empty());
}

TEST_F(ArchiveTest, FailedDialogStoresUnderTheFallbackName) {
    std::string protocol = test::Protocol(0, "7", "Иванов");
    ShowProtocol("TempReport.tmp", protocol);
    // The last two values are the dialog's error code and the system's. The first box prints both,
    // the second one padded to eight hex digits, so 0x7B reads 0x0000007B.
    m_Host.m_SaveAnswer = {DialogAnswer::kFailed, "", 0x3002, 0x7B};
    m_Archive.SaveShownProtocol();

    std::string stored = OtkDay() + "/№7 M2 1-3-2006(error).htm";
    EXPECT_EQ(protocol, ReadFile(stored));
    auto messages = m_Recorder.Messages();
    // Two boxes in a fixed order: first the details of the failure, then where the protocol was
    // stored and what the operator should do.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(Utf8ToCp1251("Код ошибки 0x3002!\r\nnomer = 7\r\nname = №7 M2 1-3-2006\r\n"
                           "DefaultSavePath = " +
                           OtkDay() + "\r\nGetLastError = 0x0000007B\r\n"),
              messages[0].m_Text);
    EXPECT_EQ(Utf8ToCp1251("Ошибка выполнения"), messages[0].m_Caption);
    EXPECT_EQ(MsgIcon::kInformation, messages[0].m_Icon);
    EXPECT_EQ(Utf8ToCp1251("В процессе выполнения программы произошла ошибка!\r\nПротокол поверки "
                           "был автоматически сохранен в \"" +
                           stored +
                           "\".\r\n\r\nВНИМАНИЕ: Для продолжения операций поверки закройте "
                           "программу и откройте снова."),
              messages[1].m_Text);
    EXPECT_EQ(Utf8ToCp1251("Информация"), messages[1].m_Caption);
}

// The serial number is read out of the shown document; whatever it holds, the
// fallback file lands in the day folder itself.
TEST_F(ArchiveTest, SerialFromTheDocumentCannotLeaveTheDayFolder) {
    // A hand-made serial record whose number is a path. Its first ten characters, slashes and
    // dots, turn into ten underscores, so the number stays part of one file name.
    ShowProtocol("evil.htm", Utf8ToCp1251("зав. № <U>/../../../escaped</U><NOBR>"));
    m_Host.m_SaveAnswer = {DialogAnswer::kFailed, "", 0x3002, 0};
    m_Archive.SaveShownProtocol();
    std::vector<std::string> entries;
    // The list of what was written only serves the failure message of the next check.
    for (const auto& entry : fs::recursive_directory_iterator(m_Folder.Path())) {
        entries.push_back(entry.path().string());
    }
    EXPECT_TRUE(fs::exists(OtkDay() + "/№__________escaped M2 1-3-2006(error).htm"))
        << ::testing::PrintToString(entries);
    EXPECT_FALSE(fs::exists(m_Folder / "escaped.htm"));
    EXPECT_FALSE(fs::exists(m_Host.m_ArchCatalog + "/escaped.htm"));
}

// An archive root given relative to the working folder is made level by
// level like any other.
TEST_F(ArchiveTest, RelativeArchiveRootIsMade) {
    // The working folder belongs to the whole process, so it is put back right after the save,
    // before the checks and before the temporary folder is removed.
    fs::path before = fs::current_path();
    fs::current_path(m_Folder.Path());
    m_Host.m_ArchCatalog = "archive/protocols";
    std::string protocol = test::Protocol(0, "7", "Иванов");
    ShowProtocol("TempReport.tmp", protocol);
    m_Archive.SaveShownProtocol();
    fs::current_path(before);
    EXPECT_TRUE(m_Recorder.Messages().empty()) << ::testing::PrintToString(m_Recorder.Texts());
    EXPECT_TRUE(test::SameDocument(
        protocol, ReadFile(m_Folder / "archive/protocols/ОТК/1-3-2006/№7 M2 1-3-2006.htm")));
}

TEST_F(ArchiveTest, FolderLevelThatCannotBeMadeIsReported) {
    // With a plain file as the root, each level below it fails with ENOTDIR. Both failures are
    // reported, and the dialog is opened all the same.
    WriteFile(m_Host.m_ArchCatalog, "a file where the archive root should be");
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    m_Host.m_SaveAnswer = {DialogAnswer::kCancelled, "", 0, 0};
    m_Archive.SaveShownProtocol();
    auto texts = m_Recorder.Texts();
    ASSERT_EQ(2u, texts.size());  // the mode folder and the day folder
    EXPECT_EQ(Utf8ToCp1251(std::strerror(ENOTDIR)), texts[0]);
    EXPECT_EQ(1u, m_Host.m_SaveRequests.size());
}

TEST_F(ArchiveTest, FailedCopyKeepsTheDestination) {
    fs::create_directories(OtkDay());
    std::string stored = OtkDay() + "/kept.htm";
    WriteFile(stored, "stored before");
    // The shown file does not exist, so the source cannot be read while the chosen destination can
    // be written. The file there must not be emptied or removed before the source is known to be
    // readable.
    m_Host.Show(m_Folder / "vanished.htm");
    m_Host.m_SaveAnswer = {DialogAnswer::kConfirmed, OtkDay() + "/kept", 0, 0};
    m_Archive.SaveShownProtocol();
    EXPECT_EQ("stored before", ReadFile(stored));
    // The serial-number lookup reports the missing file first, then the copy.
    EXPECT_EQ((std::vector<std::string>{Utf8ToCp1251(std::strerror(ENOENT)),
                                        Utf8ToCp1251("Ошибка при сохранении файла!")}),
              m_Recorder.Texts());
    EXPECT_EQ(MsgIcon::kError, m_Recorder.Messages()[1].m_Icon);
    EXPECT_EQ(Utf8ToCp1251("Ошибка"), m_Recorder.Messages()[1].m_Caption);
}

TEST_F(ArchiveTest, FullDiskDuringASaveKeepsTheStoredFile) {
    // The stored 30000 bytes and the new protocol of more than 50000 do not fit into 64 KiB
    // together. The copy therefore runs out of space while the old file is still needed.
    std::string disk = m_Folder / "disk";
    test::CSmallFileSystem small(disk, "size=64k");
    // Where the small file system cannot be set up, the test is skipped with the reason rather
    // than failed.
    if (!small.Ok()) {
        GTEST_SKIP() << small.Why();
    }
    // The long surname is only there to make the protocol big enough.
    std::string protocol = test::Protocol(0, "7", std::string(50000, 'x'));
    ShowProtocol("TempReport.tmp", protocol);
    std::string stored = disk + "/kept.htm";
    WriteFile(stored, std::string(30000, 's'));
    m_Host.m_SaveAnswer = {DialogAnswer::kConfirmed, disk + "/kept", 0, 0};
    m_Archive.SaveShownProtocol();
    EXPECT_EQ(std::string(30000, 's'), ReadFile(stored));
    EXPECT_EQ(std::vector<std::string>{Utf8ToCp1251("Ошибка при сохранении файла!")},
              m_Recorder.Texts());
    // One entry means that the partly written copy was removed as well; left behind, it would keep
    // the disk full.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(disk), fs::directory_iterator()));
}

// A run's protocol comes with its run record and frame trace; the save files
// all three under the one name.
TEST_F(ArchiveTest, TheRecordAndTheTraceGoWithTheProtocol) {
    std::string protocol = test::Protocol(0, "7", "Иванов");
    ShowProtocol("TempReport.tmp", protocol);
    // The two files are found by name alone: they lie beside the shown file and differ from it
    // only in the extension.
    WriteFile(m_Folder / "TempReport.json", "{\"result\": \"passed\"}\n");
    WriteFile(m_Folder / "TempReport.trace", "0.000100 HM21 TX FF FF 01 03\n");
    m_Archive.SaveShownProtocol();
    EXPECT_EQ(protocol, ReadFile(OtkDay() + "/№7 M2 1-3-2006.htm"));
    EXPECT_EQ("{\"result\": \"passed\"}\n", ReadFile(OtkDay() + "/№7 M2 1-3-2006.json"));
    EXPECT_EQ("0.000100 HM21 TX FF FF 01 03\n", ReadFile(OtkDay() + "/№7 M2 1-3-2006.trace"));
    EXPECT_TRUE(m_Recorder.Messages().empty()) << ::testing::PrintToString(m_Recorder.Texts());
}

// The record cannot be stored (a folder holds its name): the protocol and the
// trace are stored all the same, and one box says what was not.
TEST_F(ArchiveTest, ARecordThatCannotBeStoredLeavesTheProtocolStored) {
    std::string protocol = test::Protocol(0, "7", "Иванов");
    ShowProtocol("TempReport.tmp", protocol);
    WriteFile(m_Folder / "TempReport.json", "{}\n");
    WriteFile(m_Folder / "TempReport.trace", "trace\n");
    const std::string record = OtkDay() + "/№7 M2 1-3-2006.json";
    // A folder under the record's name makes storing the record fail with EISDIR, and the warning
    // box repeats that reason beside the path.
    fs::create_directories(record);
    m_Archive.SaveShownProtocol();
    EXPECT_EQ(protocol, ReadFile(OtkDay() + "/№7 M2 1-3-2006.htm"));
    EXPECT_EQ("trace\n", ReadFile(OtkDay() + "/№7 M2 1-3-2006.trace"));
    auto messages = m_Recorder.Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(Utf8ToCp1251("Протокол сохранен, но не сохранены:\r\n -журнал поверки \"" + record +
                           "\" (" + std::strerror(EISDIR) + ")."),
              messages[0].m_Text);
    EXPECT_EQ(MsgIcon::kWarning, messages[0].m_Icon);
    EXPECT_EQ(Utf8ToCp1251("Предупреждение..."), messages[0].m_Caption);
}

// A run that failed after the shown protocol was written left its own record
// and trace: they tell of that run, not of the protocol, and stay behind; a
// record of the name at the destination goes, as for a protocol without one.
TEST_F(ArchiveTest, TheRecordOfALaterRunWithoutProtocolStaysBehind) {
    std::string protocol = test::Protocol(0, "7", "Иванов");
    ShowProtocol("TempReport.tmp", protocol);
    // The null protocol in the record is what marks the run as one without a protocol. The trace
    // carries no such mark and follows the record's verdict.
    WriteFile(m_Folder / "TempReport.json", "{\"result\": \"failed\", \"protocol\": null}\n");
    WriteFile(m_Folder / "TempReport.trace", "0.000100 HM21 TX FF FF 01 03\n");
    fs::create_directories(OtkDay());
    WriteFile(OtkDay() + "/№7 M2 1-3-2006.json", "{}\n");
    m_Archive.SaveShownProtocol();
    EXPECT_EQ(protocol, ReadFile(OtkDay() + "/№7 M2 1-3-2006.htm"));
    // The exact list of entries checks three things at once: the later run's record was not
    // copied, its trace was not either, and the old record at the destination is gone.
    EXPECT_EQ((std::vector<std::string>{"№7 M2 1-3-2006.htm"}), test::EntriesOf(OtkDay()));
    EXPECT_TRUE(m_Recorder.Messages().empty()) << ::testing::PrintToString(m_Recorder.Texts());
}

// A stored protocol without them (an older archive) is saved as before; a
// record of the name that belonged to the protocol it replaces goes.
TEST_F(ArchiveTest, AProtocolWithoutRecordReplacesTheOldOnesRecordToo) {
    fs::create_directories(OtkDay());
    WriteFile(OtkDay() + "/№7 M2 1-3-2006.htm", "an earlier run");
    WriteFile(OtkDay() + "/№7 M2 1-3-2006.json", "{}\n");
    std::string protocol = test::Protocol(0, "7", "Иванов");
    // No record or trace lies beside "older.htm". Leaving the old record in place would pair the
    // new protocol with the data of another run.
    ShowProtocol("older.htm", protocol);
    m_Archive.SaveShownProtocol();
    EXPECT_EQ(protocol, ReadFile(OtkDay() + "/№7 M2 1-3-2006.htm"));
    EXPECT_EQ((std::vector<std::string>{"№7 M2 1-3-2006.htm"}), test::EntriesOf(OtkDay()));
    EXPECT_TRUE(m_Recorder.Messages().empty()) << ::testing::PrintToString(m_Recorder.Texts());
}

TEST(CompanionPath, TheExtensionIsReplacedNeverTheProtocol) {
    // Only the last extension is replaced, and a dot in a folder's name is ignored. A name that is
    // nothing but an extension, ".htm", gets the new one appended. So does "run.json", as its
    // record would otherwise have the protocol's own path and overwrite it.
    struct Case {
        const char* m_pProtocol;
        const char* m_pRecord;
    } cases[] = {
        {"/m/TempReport.tmp", "/m/TempReport.json"},
        {"/a/ОТК/1-3-2006/№7 M2 1-3-2006.htm", "/a/ОТК/1-3-2006/№7 M2 1-3-2006.json"},
        {"/a.b/report", "/a.b/report.json"},
        {"report.x.htm", "report.x.json"},
        {"/a/.htm", "/a/.htm.json"},
        {"/a/run.json", "/a/run.json.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m_pRecord, CompanionPath(c.m_pProtocol, kRecordExtension)) << c.m_pProtocol;
    }
    EXPECT_EQ("/m/TempReport.trace", CompanionPath("/m/TempReport.tmp", kTraceExtension));
}

TEST_F(ArchiveTest, OpenShowsTheFileAndRemembersItsFolder) {
    m_Host.m_DefaultOpenPath = "/somewhere";
    // The file need not exist: the test follows only the path, from the dialog's answer to the
    // view and to the remembered folder.
    std::string chosen = m_Folder / "ОТК/№7 M2 1-3-2006.htm";
    m_Host.m_OpenAnswer = {DialogAnswer::kConfirmed, chosen, 0, 0};
    m_Archive.OpenProtocol();
    ASSERT_EQ(1u, m_Host.m_OpenRequests.size());
    EXPECT_EQ(Utf8ToCp1251("HTML документы (*.htm*)"), m_Host.m_OpenRequests[0].m_FileType);
    EXPECT_EQ("*.htm*", m_Host.m_OpenRequests[0].m_Pattern);
    EXPECT_EQ("/somewhere", m_Host.m_OpenRequests[0].m_InitialDir);
    EXPECT_EQ(std::vector<std::string>{chosen}, m_Host.m_Shown);
    EXPECT_EQ(m_Folder / "ОТК", m_Host.m_DefaultOpenPath);

    // A cancelled dialog changes neither the view nor the remembered folder.
    m_Host.m_OpenAnswer = {DialogAnswer::kCancelled, "", 0, 0};
    m_Archive.OpenProtocol();
    EXPECT_EQ(1u, m_Host.m_Shown.size());
    EXPECT_EQ(m_Folder / "ОТК", m_Host.m_DefaultOpenPath);
}

TEST_F(ArchiveTest, ActionsDialogButtons) {
    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    // The host hands out these presses in order. Save, print and delete are carried out and the
    // dialog goes on; it ends only at the button for continuing.
    m_Host.m_ActionsPresses = {ActionsButton::kSave, ActionsButton::kPrint, ActionsButton::kDelete,
                               ActionsButton::kContinue};
    EXPECT_EQ(ActionsResult::kContinue, m_Archive.RunActionsDialog());
    EXPECT_TRUE(fs::exists(OtkDay() + "/№7 M2 1-3-2006.htm"));
    EXPECT_EQ(1, m_Host.m_nPrints);
    // The delete press clears the view and does no more than that.
    EXPECT_EQ(kAboutBlank, m_Host.m_Location);
    // "Удалить" deletes no file.
    EXPECT_TRUE(fs::exists(m_Folder / "TempReport.tmp"));

    ShowProtocol("TempReport.tmp", test::Protocol(0, "7", "Иванов"));
    m_Host.m_ActionsPresses = {ActionsButton::kCancel};
    EXPECT_EQ(ActionsResult::kCancel, m_Archive.RunActionsDialog());
    EXPECT_NE(kAboutBlank, m_Host.m_Location);

    // The protocol is still on view, since cancelling left it there. Closing the box gives the
    // same result as cancelling but also clears the view.
    m_Host.m_ActionsPresses = {ActionsButton::kCloseBox};
    EXPECT_EQ(ActionsResult::kCancel, m_Archive.RunActionsDialog());
    EXPECT_EQ(kAboutBlank, m_Host.m_Location);
}

}  // namespace
}  // namespace lumbra
