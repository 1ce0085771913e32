/*
 * Runs serial-number and surname corrections on protocol files, from the shown document to the
 * rewritten file. Most tests put a file into a fake host, preset what its dialogs answer, call the
 * editor, then compare the file bytes, the dialog prefill, the redisplayed paths and the recorded
 * messages. The fake host plays every role the archive and editor ask for, so one object carries
 * the whole state of a case. Lookup and replace functions are also tested directly on document
 * text. The later tests put the file behind read-only or full disks, file permissions and symbolic
 * links, where a refused edit must leave the old bytes.
 */
#include "documents/report_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "tests/documents/document_compare.h"
#include "tests/documents/fake_report_host.h"
#include "tests/documents/forked_child.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SameDocument;
using test::WriteFile;

// Literals here are UTF-8 while documents and messages are compared as CP1251 bytes, so Russian
// text passes through this before it is typed, stored or expected.
std::string W(const std::string& utf8) {
    return Utf8ToCp1251(utf8);
}

const std::string kNoSerialRecord =
    W("В документе не найдена запись о номере прибора!\r\nПроцесс будет прерван!");
// The two surname failures have different texts. This one appears when no kind of surname record
// was recognised for the dialog; kNoFamilyRecord appears when a kind was recognised but its record
// cannot be found at replacement time.
const std::string kNoFamilyKind = W("Ошибка при изменении фамилии!\r\nПроцесс будет прерван!");
const std::string kNoFamilyRecord =
    W("В документе не найдена запись о фамилии!\r\nПроцесс будет прерван!");

// Members are built in declaration order, and that order matters: the host exists before the
// archive and editor that are given it, and the recorder before the sink that is given it.
// Destruction runs backwards, so the scoped sink goes before its recorder.
class EditorTest : public ::testing::Test {
  protected:
    // These pane values differ from the number and surnames the tests put into documents, so a
    // prefill of "111" or "Панель" proves that the fallback was used and not the document.
    EditorTest() {
        m_Host.m_PriborNo = "111";
        m_Host.m_Family = W("Панель");
        m_Host.m_ArchCatalog = m_Folder / "HM21Arch";
    }
    // Writes the bytes, shows the file and then empties m_Shown, so whatever a test later finds
    // there was shown by the edit itself. An existing file of the same name is overwritten.
    std::string ShowFile(const std::string& bytes, const std::string& name = "№7 M2 1-3-2006.htm") {
        std::string path = m_Folder / name;
        WriteFile(path, bytes);
        m_Host.Show(path);
        m_Host.m_Shown.clear();
        return path;
    }
    // Expects exactly one message since the recorder was last cleared, so a test that checks twice
    // must call Clear() in between. The count is asserted first because index 0 is read next; a
    // failed assertion leaves only this helper, and the calling test goes on.
    void ExpectOneMessage(const std::string& text, MsgIcon icon = MsgIcon::kInformation,
                          const std::string& caption = W("Ошибка")) {
        auto messages = m_Recorder.Messages();
        ASSERT_EQ(1u, messages.size()) << ::testing::PrintToString(m_Recorder.Texts());
        EXPECT_EQ(text, messages[0].m_Text);
        EXPECT_EQ(icon, messages[0].m_Icon);
        EXPECT_EQ(caption, messages[0].m_Caption);
    }

    test::CTempFolder m_Folder;
    test::CFakeReportHost m_Host;
    CReportArchive m_Archive{m_Host, m_Host, m_Host};
    CReportEditor m_Editor{m_Archive, m_Host, m_Host, m_Host};
    CMessageRecorder m_Recorder;
    CScopedMessageSink m_Scoped{m_Recorder};
};

// A corrected protocol is byte for byte the one the run would have written
// with the corrected text.
TEST_F(EditorTest, ChangedSurnameGivesTheProtocolWithThatSurname) {
    // The first argument picks the signature: 1 yields a record of kind kPoverka, 0 one of kind
    // kOtk.
    std::string path = ShowFile(test::Protocol(1, "7", "Тест"));
    FamilyRecord record = m_Editor.FamilyOfShownProtocol();
    EXPECT_EQ(W("Тест"), record.m_Family);
    EXPECT_EQ(FamilyKind::kPoverka, record.m_Kind);

    // m_FamilyTyped is what the fake dialog hands back, and m_FamilyPrefill keeps what the editor
    // offered. They are checked separately because the prefill must be the old surname.
    m_Host.m_FamilyTyped = W("Тест-2");
    m_Editor.ChangeFamily();
    EXPECT_EQ(W("Тест"), m_Host.m_FamilyPrefill);
    std::string changed = ReadFile(path);
    EXPECT_TRUE(SameDocument(test::Protocol(1, "7", "Тест-2"), changed));
    // Pins the exact padding: three &nbsp; before the surname and eleven after it. The inner <U>
    // closes right after that, and the outer one with its own padding stays as it was.
    EXPECT_NE(std::string::npos,
              changed.find(W("Поверитель <U>&nbsp;&nbsp;<U>&nbsp;&nbsp;&nbsp;Тест-2"
                             "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                             "</U>&nbsp;&nbsp;</U></B></P>")));
    // A successful edit shows the same path again, exactly once.
    EXPECT_EQ(std::vector<std::string>{path}, m_Host.m_Shown);
    EXPECT_TRUE(m_Recorder.Messages().empty());
}

TEST_F(EditorTest, ChangedNumberGivesTheProtocolWithThatNumber) {
    std::string path = ShowFile(test::Protocol(0, "7", "Иванов"));
    m_Host.m_PriborNoTyped = "4096";
    m_Editor.ChangeSerialNumber();
    EXPECT_EQ("7", m_Host.m_PriborNoPrefill);
    EXPECT_TRUE(SameDocument(test::Protocol(0, "4096", "Иванов"), ReadFile(path)));
    EXPECT_EQ(std::vector<std::string>{path}, m_Host.m_Shown);

    // Saving the corrected protocol suggests the new number.
    m_Host.m_SaveAnswer = {DialogAnswer::kCancelled, "", 0, 0};
    // The cancelled answer keeps the save from going further, yet the request is recorded with its
    // suggested name. That name differs from the file's own, "№7 M2 1-3-2006.htm", in number and
    // date, so it cannot come from the path.
    m_Archive.SaveShownProtocol();
    ASSERT_EQ(1u, m_Host.m_SaveRequests.size());
    EXPECT_EQ("№4096 M2 29-8-2005", m_Host.m_SaveRequests[0].m_InitialName);
}

// "12ab3" must reach the document as "123".
TEST_F(EditorTest, NumberFieldKeepsDigitsOnly) {
    std::string path = ShowFile(test::Protocol(0, "7", "Иванов"));
    m_Host.m_PriborNoTyped = "12ab3";  // the letters vanish as they are typed
    m_Editor.ChangeSerialNumber();
    EXPECT_TRUE(SameDocument(test::Protocol(0, "123", "Иванов"), ReadFile(path)));

    // An empty number is accepted and leaves a record with nothing but padding. This second edit
    // also has to find the record the first one wrote.
    m_Host.m_PriborNoTyped = "";
    m_Editor.ChangeSerialNumber();
    EXPECT_TRUE(SameDocument(test::Protocol(0, "", "Иванов"), ReadFile(path)));
}

TEST(FindFamily, Kinds) {
    // Each row gives a text with the surname and kind expected from it. The kind, not the surname,
    // tells whether a record was found: an empty signature yields "" with kPoverka, no record
    // yields "" with kNone. Padding of &nbsp; is stripped from both ends, but a plain space
    // belongs to the surname, so "<U> Тест</U>" gives " Тест".
    struct Case {
        std::string m_Text;
        std::string m_Family;
        FamilyKind m_Kind;
    } cases[] = {
        {test::Protocol(0, "7", "Иванов И.И."), W("Иванов И.И."), FamilyKind::kOtk},
        {test::Protocol(1, "7", "Тест"), W("Тест"), FamilyKind::kPoverka},
        {test::Protocol(1, "7", ""), "", FamilyKind::kPoverka},
        // Kind 0 wins even where another kind stands first in the text.
        {W("Поверитель <U>&nbsp;&nbsp;<U>Тест</U></U> Поверку производил <U>&nbsp;Старый "
           "П.&nbsp;</U>"),
         W("Старый П."), FamilyKind::kPoverkuProizvodil},
        // A marker without a closing tag is no record; the next kind is tried.
        {W("Поверитель <U>&nbsp;&nbsp;<U>&nbsp;Тест</U> Поверку производил <U>Старый"), W("Тест"),
         FamilyKind::kPoverka},
        {W("Инженер ОТК <U>&nbsp;&nbsp;<U> Тест</U> Поверитель <U>&nbsp;&nbsp;<U>X</U>"),
         W(" Тест"), FamilyKind::kOtk},
        {W("Поверитель <U>&nbsp;&nbsp;<U>"), "", FamilyKind::kNone},
        {"", "", FamilyKind::kNone},
    };
    for (const Case& c : cases) {
        FamilyRecord record = FindFamily(c.m_Text);
        EXPECT_EQ(c.m_Kind, record.m_Kind) << test::Visible(c.m_Text);
        EXPECT_EQ(c.m_Family, record.m_Family) << test::Visible(c.m_Text);
    }
}

// With two kinds of record in one document, the lookup and the replacement must settle on the same
// one. If they disagreed, the dialog would offer one surname and the edit would overwrite another.
TEST_F(EditorTest, KindZeroRecordIsTheOneChanged) {
    std::string text =
        W("<P>Поверку производил <U>&nbsp;Старый&nbsp;</U></P>\r\n"
          "<P>Поверитель <U>&nbsp;&nbsp;<U>&nbsp;&nbsp;&nbsp;Тест</U>&nbsp;</U></P>");
    std::string path = ShowFile(text);
    m_Host.m_FamilyTyped = W("Новый");
    m_Editor.ChangeFamily();
    EXPECT_EQ(W("Старый"), m_Host.m_FamilyPrefill);
    // The old record had one &nbsp; on each side, and the new one gets the standard three and
    // eleven. Padding is therefore written afresh and does not depend on the surname's length. The
    // second paragraph keeps every byte.
    EXPECT_EQ(W("<P>Поверку производил <U>&nbsp;&nbsp;&nbsp;Новый&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</U></P>\r\n"
                "<P>Поверитель <U>&nbsp;&nbsp;<U>&nbsp;&nbsp;&nbsp;Тест</U>&nbsp;</U></P>"),
              ReadFile(path));
}

TEST_F(EditorTest, OnlyTheFirstSerialRecordChanges) {
    std::string text = test::Protocol(0, "7", "Иванов");
    // A later mention of the number, with the same "зав. №" marker and a <NOBR> behind it, must
    // still read 7 after the edit.
    text += W("<P>зав. № 7 как в паспорте<NOBR></P>");
    std::string path = ShowFile(text);
    m_Host.m_PriborNoTyped = "8";
    m_Editor.ChangeSerialNumber();
    EXPECT_TRUE(
        SameDocument(test::Protocol(0, "8", "Иванов") + W("<P>зав. № 7 как в паспорте<NOBR></P>"),
                     ReadFile(path)));
}

// The typed values differ from the document's, so an edit that ignored the cancelled answer would
// show up as a changed file.
TEST_F(EditorTest, CancelChangesNothing) {
    std::string protocol = test::Protocol(1, "7", "Тест");
    std::string path = ShowFile(protocol);
    m_Host.m_PriborNoTyped = "99";
    m_Host.m_PriborNoAnswer = DialogAnswer::kCancelled;
    m_Host.m_FamilyTyped = W("Другой");
    m_Host.m_FamilyAnswer = DialogAnswer::kCancelled;
    m_Editor.ChangeSerialNumber();
    m_Editor.ChangeFamily();
    EXPECT_EQ(protocol, ReadFile(path));
    EXPECT_TRUE(m_Host.m_Shown.empty());
    EXPECT_TRUE(m_Recorder.Messages().empty());
}

// With no document in view the dialogs still open, prefilled from the pane. The failure comes
// after the answer, when there is no file to read, and carries the application caption instead of
// "Ошибка".
TEST_F(EditorTest, EmptyViewPrefillsFromThePaneAndEndsWithTheSystemError) {
    m_Host.m_Location = kAboutBlank;
    m_Editor.ChangeSerialNumber();
    EXPECT_EQ("111", m_Host.m_PriborNoPrefill);
    ExpectOneMessage(W(std::strerror(ENOENT)), MsgIcon::kInformation, kAppCaption);

    // Without this the first edit's message would still be counted and the check for a single
    // message would fail.
    m_Recorder.Clear();
    m_Editor.ChangeFamily();
    EXPECT_EQ(W("Панель"), m_Host.m_FamilyPrefill);
    ExpectOneMessage(W(std::strerror(ENOENT)), MsgIcon::kInformation, kAppCaption);
}

TEST_F(EditorTest, BrokenLocationEndsWithTheExecutionError) {
    // "%4" is a percent escape cut short, with one hex digit where two are needed, so the location
    // cannot be decoded into a path.
    m_Host.m_Location = "file:///tmp/x%4";
    m_Editor.ChangeSerialNumber();
    EXPECT_EQ("111", m_Host.m_PriborNoPrefill);
    auto texts = m_Recorder.Texts();
    ASSERT_FALSE(texts.empty());
    // Only the first and last texts are pinned: the decoding error opens the sequence and the
    // general execution error closes it. How many messages lie between is left open.
    EXPECT_EQ(W("Ошибка выполнения ConvertStringToHexCode()!"), texts.front());
    EXPECT_EQ(W("Ошибка выполнения!"), texts.back());
    EXPECT_EQ(MsgIcon::kInformation, m_Recorder.Messages().back().m_Icon);
}

// The document has a serial record but no signature, so the prefill falls back to the pane and the
// edit ends with the message about the kind.
TEST_F(EditorTest, MissingSurnameRecord) {
    std::string text = W("<HTML>зав. № <U>7</U><NOBR> без подписи</HTML>");
    std::string path = ShowFile(text);
    m_Editor.ChangeFamily();
    EXPECT_EQ(W("Панель"), m_Host.m_FamilyPrefill);
    ExpectOneMessage(kNoFamilyKind);
    EXPECT_EQ(text, ReadFile(path));
}

// The record was there when the dialog opened and is gone when "OK" is
// pressed: the file is read again after the dialog.
TEST_F(EditorTest, SurnameRecordGoneWhileTheDialogWasOpen) {
    std::string path = ShowFile(test::Protocol(1, "7", "Тест"));
    // Overwrites the file from inside the dialog call, after the editor has read the old surname
    // and before it gets an answer. The base class then answers as usual.
    struct CRemovingHost : test::CFakeReportHost {
        std::string m_Path;
        DialogAnswer AskFamily(std::string& text) override {
            WriteFile(m_Path, W("Поверитель без записи"));
            return CFakeReportHost::AskFamily(text);
        }
    } host;
    // ShowFile() set the location in the fixture's host, so it is copied here. The archive and
    // editor below are built around this host, while messages still reach the fixture's recorder.
    host.m_Location = m_Host.m_Location;
    host.m_Path = path;
    CReportArchive archive(host, host, host);
    CReportEditor editor(archive, host, host, host);
    editor.ChangeFamily();
    // kNoFamilyRecord and not kNoFamilyKind: the kind was recognised before the dialog, and only
    // the replacement failed. The word "Поверитель" without its <U> tags does not count as a
    // record.
    ExpectOneMessage(kNoFamilyRecord);
    EXPECT_EQ(W("Поверитель без записи"), ReadFile(path));
}

// Stored files that are no protocol of ours: each edit ends with its message
// and the file keeps every byte.
TEST_F(EditorTest, FilesWithoutRecordsStayUnchanged) {
    // The fixed seed makes the binary case the same bytes on every run.
    std::mt19937 random(7);
    std::string binary(64 * 1024, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    // The "utf8" row is a complete protocol in the wrong encoding: its Russian markers are
    // different bytes from the CP1251 ones, so no record may be found in it.
    struct Case {
        const char* m_pName;
        std::string m_Bytes;
    } cases[] = {
        {"empty", ""},
        {"binary", binary},
        {"utf8", Cp1251ToUtf8(test::Protocol(0, "7", "Иванов"))},
        {"no markers", "<HTML><BODY>just a page</BODY></HTML>"},
        {"huge", std::string(100 * 1024 * 1024, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pName);
        std::string path = ShowFile(c.m_Bytes, "stored.htm");
        m_Recorder.Clear();
        m_Editor.ChangeSerialNumber();
        ExpectOneMessage(kNoSerialRecord);
        m_Recorder.Clear();
        m_Editor.ChangeFamily();
        ExpectOneMessage(kNoFamilyKind);
        // Compared with == inside EXPECT_TRUE so that a failure does not print the contents, which
        // reach 100 MB in the last row.
        EXPECT_TRUE(ReadFile(path) == c.m_Bytes);
        EXPECT_TRUE(m_Host.m_Shown.empty());
    }
}

// Megabytes of padding inside the serial record are read out and replaced
// like a normal record.
TEST_F(EditorTest, HugeSerialRecord) {
    // Seven bytes repeated 4 * 1024 * 1024 times make 28 MiB, and the text holds this on both
    // sides of the digit, about 56 MiB in one record.
    std::string padding;
    for (int i = 0; i < 4 * 1024 * 1024; ++i) {
        padding += "&nbsp; ";
    }
    std::string text = W("зав. № <U>") + padding + "7" + padding + "</U><NOBR> rest";
    std::string path = ShowFile(text);
    // The serial lookup drops &nbsp; and plain spaces alike, unlike the surname lookup, which
    // keeps a plain space.
    EXPECT_EQ("7", m_Archive.SerialNumberOfShownProtocol());
    m_Host.m_PriborNoTyped = "8";
    m_Editor.ChangeSerialNumber();
    // All the old padding goes. The new record has five &nbsp; before the number and six after it,
    // and the text behind <NOBR> survives.
    EXPECT_EQ(W("зав. № <U>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;8&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</U>"
                "<NOBR> rest"),
              ReadFile(path));
}

// A write-protected disk and a full one: the edit is refused with the
// system's error text and the protocol keeps every byte.
TEST_F(EditorTest, ReadOnlyDiskKeepsTheProtocol) {
    std::string disk = m_Folder / "disk";
    test::CSmallFileSystem small(disk, "size=256k");
    // The small file system may be unavailable on the machine running the tests; the test is then
    // skipped with the reason instead of failing.
    if (!small.Ok()) {
        GTEST_SKIP() << small.Why();
    }
    std::string protocol = test::Protocol(1, "7", "Тест");
    std::string path = disk + "/stored.htm";
    WriteFile(path, protocol);
    // The protocol has to be on the disk before this, as nothing can be written afterwards. That
    // is also why the test calls Show() itself: ShowFile() would write the file again.
    ASSERT_TRUE(small.RemountReadOnly());
    m_Host.Show(path);
    m_Host.m_Shown.clear();
    m_Host.m_PriborNoTyped = "8";
    m_Editor.ChangeSerialNumber();
    ExpectOneMessage(W(std::strerror(EROFS)), MsgIcon::kInformation, kAppCaption);
    m_Recorder.Clear();
    m_Host.m_FamilyTyped = W("Другой");
    m_Editor.ChangeFamily();
    ExpectOneMessage(W(std::strerror(EROFS)), MsgIcon::kInformation, kAppCaption);
    EXPECT_EQ(protocol, ReadFile(path));
    // A refused edit must not show the document again.
    EXPECT_TRUE(m_Host.m_Shown.empty());
}

TEST_F(EditorTest, FullDiskKeepsTheProtocol) {
    std::string disk = m_Folder / "disk";
    test::CSmallFileSystem small(disk, "size=128k");
    if (!small.Ok()) {
        GTEST_SKIP() << small.Why();
    }
    std::string protocol = test::Protocol(0, "7", "Иванов");
    std::string path = disk + "/stored.htm";
    WriteFile(path, protocol);
    // Fill what is left, so that no second copy of the protocol fits.
    {
        // The inner block closes the filler before the edit starts. Writing goes on until the
        // stream reports failure, which happens once the disk takes no more.
        std::ofstream filler(disk + "/filler", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    m_Host.Show(path);
    m_Host.m_Shown.clear();
    m_Host.m_PriborNoTyped = "8";
    m_Editor.ChangeSerialNumber();
    ExpectOneMessage(W(std::strerror(ENOSPC)), MsgIcon::kInformation, kAppCaption);
    EXPECT_EQ(protocol, ReadFile(path));
    // The two entries are the protocol and the filler, so the failed edit left no partial copy
    // behind.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(disk), fs::directory_iterator()));
}

// A write-protected protocol in a folder the operator may write: neither
// correction, nor a save over it, nor a run's protocol goes through; the system's error text (or
// the save's own message) is shown and the file keeps every byte. Run without root's privileges,
// which pass every permission check.
TEST(ProtectedProtocol, IsNeitherCorrectedNorOverwritten) {
    test::CTempFolder folder;
    std::string shared = folder / "shared";
    fs::create_directory(shared);
    std::string stored = shared + "/stored.htm";
    std::string filed = shared + "/filed.htm";
    std::string temp = shared + "/TempReport.tmp";
    const std::string protocol = test::Protocol(1, "7", "Тест");
    const std::string older = test::Protocol(1, "6", "Старый");
    WriteFile(stored, protocol);
    WriteFile(filed, older);
    WriteFile(temp, older);
    // Only the files lose write permission; the folder stays writable. Replacing a file by
    // renaming another over it needs only the folder's permission, so the refusal must come from
    // the file's own mode.
    for (const std::string& path : {stored, filed, temp}) {
        chmod(path.c_str(), 0444);
    }
    // When started as root, the files and their folder are handed to the unprivileged user and the
    // outer folder is opened for passage. Otherwise the child could fail on the path or on
    // ownership, and not on the 0444 mode under test. Any other user already owns them.
    if (geteuid() == 0) {
        chmod(folder.Path().c_str(), 0755);
        for (const std::string& path : {shared, stored, filed, temp}) {
            ASSERT_EQ(0, chown(path.c_str(), test::kUnprivilegedId, test::kUnprivilegedId));
        }
    }
    // The lambda sets up its own recorder, host, archive and editor, and its findings come back
    // only as the returned string. Texts are turned into UTF-8 and each is ended with "|", so
    // their number and order can be checked in one comparison.
    std::string said = test::RunUnprivileged([&] {
        CMessageRecorder recorder;
        CScopedMessageSink scoped(recorder);
        test::CFakeReportHost host;
        host.m_ArchCatalog = shared + "/HM21Arch";
        host.Show(stored);
        CReportArchive archive(host, host, host);
        CReportEditor editor(archive, host, host, host);
        host.m_PriborNoTyped = "8";
        editor.ChangeSerialNumber();
        host.m_FamilyTyped = W("Другой");
        editor.ChangeFamily();
        // The save is confirmed onto an existing write-protected protocol, so it tests overwriting
        // and not the creation of a new file.
        host.m_SaveAnswer = {DialogAnswer::kConfirmed, filed, 0, 0};
        archive.SaveShownProtocol();
        CElemGroup groups[kReportGroupCount];
        CReportContext context = test::ProtocolContext("9", "Тест");
        // Directs the run's output at the protected TempReport.tmp, the third way of writing a
        // protocol.
        context.m_OutputPath = temp;
        CreateReport(kReportModePoverka, groups, 3, 1, context);
        std::string texts;
        for (const std::string& text : recorder.Texts()) {
            texts += Cp1251ToUtf8(text) + "|";
        }
        return texts;
    });
    std::string denied = std::strerror(EACCES);
    // In order: the number edit, the surname edit, the save with its own message, and the run's
    // report.
    EXPECT_EQ(denied + "|" + denied + "|Ошибка при сохранении файла!|" + denied + "|", said);
    EXPECT_TRUE(ReadFile(stored) == protocol);
    EXPECT_TRUE(ReadFile(filed) == older);
    EXPECT_TRUE(ReadFile(temp) == older);
}

// A correction through a symbolic link (an archive reached through a link,
// a "latest" link) changes the protocol the link leads to; the link stays.
TEST_F(EditorTest, CorrectionThroughALinkChangesTheLinkedProtocol) {
    fs::create_directories(m_Folder / "archive/ОТК");
    std::string stored = m_Folder / "archive/ОТК/№7 M2 1-3-2006.htm";
    WriteFile(stored, test::Protocol(0, "7", "Иванов"));
    fs::create_symlink("archive/ОТК/№7 M2 1-3-2006.htm", m_Folder / "latest.htm");
    // Two links in a row: shown.htm leads by absolute path to latest.htm, which leads by relative
    // path into the archive. The relative one must be resolved against the folder of the link, not
    // the working directory.
    fs::create_symlink(m_Folder / "latest.htm", m_Folder / "shown.htm");
    m_Host.Show(m_Folder / "shown.htm");
    m_Host.m_PriborNoTyped = "8";
    m_Editor.ChangeSerialNumber();
    m_Host.m_FamilyTyped = W("Петров");
    // The second correction goes through the same links. Had the first replaced a link with a
    // plain file, this one would change that file and the stored protocol would keep the old
    // surname.
    m_Editor.ChangeFamily();
    EXPECT_TRUE(m_Recorder.Messages().empty()) << ::testing::PrintToString(m_Recorder.Texts());
    EXPECT_TRUE(SameDocument(test::Protocol(0, "8", "Петров"), ReadFile(stored)));
    EXPECT_TRUE(fs::is_symlink(m_Folder / "shown.htm"));
    EXPECT_TRUE(fs::is_symlink(m_Folder / "latest.htm"));
}

// A correction made by root (an administrator's session) leaves the
// protocol's owner, group and mode as they were.
TEST_F(EditorTest, CorrectionKeepsOwnerGroupAndMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the protocol to another user";
    }
    std::string path = ShowFile(test::Protocol(0, "7", "Иванов"));
    // The group differs from the owner by one, so a lost or swapped id is noticed.
    ASSERT_EQ(0, chown(path.c_str(), test::kUnprivilegedId, test::kUnprivilegedId + 1));
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    m_Host.m_PriborNoTyped = "8";
    m_Editor.ChangeSerialNumber();
    EXPECT_TRUE(SameDocument(test::Protocol(0, "8", "Иванов"), ReadFile(path)));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(test::kUnprivilegedId, st.st_uid);
    EXPECT_EQ(test::kUnprivilegedId + 1, st.st_gid);
    // The mask removes the file type bits from st_mode and keeps the permissions together with the
    // setuid, setgid and sticky bits.
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

// Typed texts with markup characters: the protocol holds them as entities,
// so they neither open tags nor swallow the rest of the document; the
// lookups give back what was typed, and a correction replaces all of it.
TEST(TypedText, MarkupCharactersAreWrittenAsEntitiesAndReadBack) {
    // Each row pairs the typed texts with their form in the document. The last row types text that
    // already looks like entities: "&amp;" is stored as "&amp;amp;" and must be decoded exactly
    // once, and a typed "&nbsp;" must not be taken for padding.
    struct Case {
        const char* m_pNumber;
        const char* m_pFamily;
        const char* m_pNumberInDocument;
        const char* m_pFamilyInDocument;
    } cases[] = {
        {"<script>7</script>", "Petrov</U><B>X", "&lt;script&gt;7&lt;/script&gt;",
         "Petrov&lt;/U&gt;&lt;B&gt;X"},
        {"<!--", "<!-- Смирнов", "&lt;!--", "&lt;!-- Смирнов"},
        {"1&2", "Ли & Ко", "1&amp;2", "Ли &amp; Ко"},
        {"&amp;", "&nbsp;<U>", "&amp;amp;", "&amp;nbsp;&lt;U&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pFamily);
        std::string document = test::Protocol(1, c.m_pNumber, c.m_pFamily);
        // The expected document is generated with plain words that need no escaping, and the
        // entity forms are then put in by hand. The check therefore does not rely on the
        // generator's own escaping. Both words are six characters long, hence the 6.
        std::string expected = test::Protocol(1, "NUMBER", "FAMILY");
        expected.replace(expected.find("NUMBER"), 6, W(c.m_pNumberInDocument));
        expected.replace(expected.find("FAMILY"), 6, W(c.m_pFamilyInDocument));
        EXPECT_TRUE(SameDocument(expected, document));

        std::string serial;
        ASSERT_EQ(1, FindSerialNumber(document, serial));
        EXPECT_EQ(W(c.m_pNumber), serial);
        FamilyRecord record = FindFamily(document);
        EXPECT_EQ(FamilyKind::kPoverka, record.m_Kind);
        EXPECT_EQ(W(c.m_pFamily), record.m_Family);

        // Works on a copy, because the untouched document is the reference for the way back.
        std::string corrected = document;
        ASSERT_EQ(1, ReplaceSerialNumber(corrected, "8"));
        ASSERT_EQ(1, ReplaceFamily(corrected, FamilyKind::kPoverka, W("Тест")));
        // Equality with a freshly generated protocol shows that nothing of the old text is left,
        // even where it contained "</U>" as typed.
        EXPECT_TRUE(SameDocument(test::Protocol(1, "8", "Тест"), corrected));
        // And back: the corrections write the typed texts as the generator does.
        ASSERT_EQ(1, ReplaceSerialNumber(corrected, W(c.m_pNumber)));
        ASSERT_EQ(1, ReplaceFamily(corrected, FamilyKind::kPoverka, W(c.m_pFamily)));
        EXPECT_TRUE(SameDocument(document, corrected));
    }
}

TEST_F(EditorTest, SurnameDialogShowsWhatWasTyped) {
    std::string path = ShowFile(test::Protocol(0, "7", "Petrov</U><B>X"));
    m_Host.m_FamilyTyped = W("Иванов");
    m_Editor.ChangeFamily();
    // The dialog offers the decoded text and not the entities. Offering entities would escape them
    // a second time if the operator confirmed without a change.
    EXPECT_EQ("Petrov</U><B>X", m_Host.m_FamilyPrefill);
    EXPECT_TRUE(SameDocument(test::Protocol(0, "7", "Иванов"), ReadFile(path)));
}

}  // namespace
}  // namespace lumbra
