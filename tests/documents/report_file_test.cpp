#include "documents/report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/documents/document_compare.h"
#include "tests/documents/forked_child.h"
#include "tests/documents/protocol_files.h"
#include "tests/documents/temp_folder.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::EntriesOf;
using test::ReadFile;
using test::WriteFile;

// A killed write of an earlier process may leave its fresh file beside the
// target. A later process that gets the same process id (reused ids, a
// container started afresh) still writes its protocol.
TEST(ReportFile, LeftoverOfAnEarlierProcessWithTheSameIdDoesNotStopAWrite) {
    test::CTempFolder folder;
    std::string target = folder / "TempReport.tmp";
    test::CForkedChild child([&](test::CForkedChild&) -> std::string {
        raise(SIGSTOP);  // the parent now knows the id and leaves the leftovers
        execl(LUMBRA_PROTOCOL_WRITER, LUMBRA_PROTOCOL_WRITER, target.c_str(), nullptr);
        return "exec failed";
    });
    ASSERT_TRUE(child.Started());
    int status = 0;
    ASSERT_EQ(child.Pid(), waitpid(child.Pid(), &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status));
    for (int n = 1; n <= 3; ++n) {
        WriteFile(folder / (".lumbra-new-" + std::to_string(child.Pid()) + "-" + std::to_string(n)),
                  "");
    }
    kill(child.Pid(), SIGCONT);
    std::string said = child.HearAll();
    status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(0, WEXITSTATUS(status)) << said;
    EXPECT_TRUE(test::SameDocument(test::Protocol(0, "7", "Иванов"), ReadFile(target)));
}

// A writer killed in the middle of replacing a file leaves at most what the
// next write to the same folder removes; both ways of making the fresh file.
class KilledWrite : public ::testing::TestWithParam<bool> {};

TEST_P(KilledWrite, LeavesNothingOnceTheFolderIsWrittenAgain) {
    const bool bNamedOnly = GetParam();
    test::CTempFolder folder;
    std::string target = folder / "protocol.htm";
    const std::string old = "the old protocol";
    const std::string fresh(16 * 1024 * 1024, 'n');
    WriteFile(target, old);
    int nLeftovers = 0;
    for (int nKill = 0; nKill < 5; ++nKill) {
        test::CForkedChild writer([&](test::CForkedChild& self) -> std::string {
            UseNamedFreshFilesOnly(bNamedOnly);
            self.Tell("w");
            for (;;) {
                int nError = 0;
                ReplaceFileContents(target, fresh, nError);
            }
        });
        ASSERT_EQ("w", writer.Hear(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + 7 * nKill));
        writer.Kill();
        writer.Wait();
        nLeftovers += static_cast<int>(EntriesOf(folder.Path()).size()) - 1;

        int nError = 0;
        ASSERT_EQ(1, ReplaceFileContents(folder / "other.htm", "next", nError));
        EXPECT_EQ((std::vector<std::string>{"other.htm", "protocol.htm"}),
                  EntriesOf(folder.Path()));
        std::string now = ReadFile(target);
        EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
    }
    if (bNamedOnly) {
        EXPECT_GT(nLeftovers, 0) << "no kill hit a write: the test proves nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(FreshFiles, KilledWrite, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Nameless"; });

// What the next write removes is only what is surely a leftover: a regular
// file of this user with the fresh-file form of name that no live writer
// holds.
TEST(ReportFile, OnlyStaleFreshFilesOfThisUserAreRemoved) {
    test::CTempFolder folder;
    const std::string stale = ".lumbra-new-0123456789abcdef";
    const std::string held = ".lumbra-new-fedcba9876543210";
    const std::vector<std::string> kept = {
        held,
        ".lumbra-new-0123456789ABCDEF",  // not the form of name
        ".lumbra-new-0123456789abcde",
        ".lumbra-new-4242-1",
        ".lumbra-new-1111111111111111",  // a folder
        ".lumbra-new-2222222222222222",  // a link
        "protocol.htm",
    };
    for (const std::string& name : {stale, held, kept[1], kept[2], kept[3]}) {
        WriteFile(folder / name, "x");
    }
    fs::create_directory(folder / kept[4]);
    fs::create_symlink(folder / "protocol.htm", folder / kept[5]);
    WriteFile(folder / "protocol.htm", "old");
    std::vector<std::string> expected = kept;
    if (geteuid() == 0) {
        const std::string foreign = ".lumbra-new-3333333333333333";
        WriteFile(folder / foreign, "another user's");
        ASSERT_EQ(0, chown((folder / foreign).c_str(), 65534, 65534));
        expected.push_back(foreign);
    }
    std::sort(expected.begin(), expected.end());

    // Another process is in the middle of a write and holds its lock.
    std::string heldPath = folder / held;
    test::CForkedChild writer([&](test::CForkedChild& self) -> std::string {
        int fd = open(heldPath.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        self.Tell("h");
        pause();
        return "";
    });
    ASSERT_EQ("h", writer.Hear(1));

    int nError = 0;
    ASSERT_EQ(1, ReplaceFileContents(folder / "protocol.htm", "new", nError));
    EXPECT_EQ(expected, EntriesOf(folder.Path()));
    EXPECT_EQ("new", ReadFile(folder / "protocol.htm"));
}

// Where the name leads: links are followed to the file, which is replaced
// beside itself; the links stay links.
// A correction replaces the protocol while it holds its lock; a second
// program that comes while the correction still records what it did must
// wait for the new file too, not only for the old one: handed over, the lock
// covers the new file from the rename on, until the holder lets it go.
TEST(ReportFile, AReplacementHandsTheNewFilesLockToItsHolder) {
    test::CTempFolder folder;
    const std::string path = folder / "№5 M3 1-3-2006.htm";
    WriteFile(path, "old");
    for (const bool bHandOver : {false, true}) {
        SCOPED_TRACE(bHandOver ? "handed over" : "not handed over");
        int nError = 0;
        CProtocolLock held;
        ASSERT_EQ(1, held.Take(path, 0, nError)) << std::strerror(nError);
        ASSERT_EQ(1, ReplaceFileContents(path, bHandOver ? "new" : "newer", nError,
                                         bHandOver ? &held : nullptr));
        CProtocolLock second;
        EXPECT_EQ(bHandOver ? 0 : 1, second.Take(path, 0, nError));
        if (bHandOver) {
            EXPECT_EQ(EWOULDBLOCK, nError);
            held.Release();
            EXPECT_EQ(1, second.Take(path, 0, nError)) << std::strerror(nError);
        }
    }
}

TEST(ReportFile, LinksLeadToTheFileThatIsReplaced) {
    test::CTempFolder folder;
    fs::create_directories(folder / "archive/day");
    std::string stored = folder / "archive/day/stored.htm";
    WriteFile(stored, "old");
    fs::create_symlink("archive/day/stored.htm", folder / "relative.htm");
    fs::create_symlink(folder / "relative.htm", folder / "chain.htm");
    fs::create_symlink("archive/day/new.htm", folder / "dangling.htm");
    fs::create_symlink("loop-b.htm", folder / "loop-a.htm");
    fs::create_symlink("loop-a.htm", folder / "loop-b.htm");

    int nError = 0;
    ASSERT_EQ(1, ReplaceFileContents(folder / "chain.htm", "through two links", nError));
    EXPECT_EQ("through two links", ReadFile(stored));
    ASSERT_EQ(1, ReplaceFileContents(folder / "dangling.htm", "made where it points", nError));
    EXPECT_EQ("made where it points", ReadFile(folder / "archive/day/new.htm"));
    for (const char* pLink : {"relative.htm", "chain.htm", "dangling.htm"}) {
        EXPECT_TRUE(fs::is_symlink(folder / pLink)) << pLink;
    }
    EXPECT_EQ(0, ReplaceFileContents(folder / "loop-a.htm", "x", nError));
    EXPECT_EQ(ELOOP, nError);
    EXPECT_EQ((std::vector<std::string>{"day"}), EntriesOf(folder / "archive"));
    EXPECT_EQ((std::vector<std::string>{"new.htm", "stored.htm"}),
              EntriesOf(folder / "archive/day"));
}

// A link that someone else left in a folder everyone may write is not
// followed, as the kernel refuses it to an open (a planted link would
// otherwise let a protocol overwrite the file it points at).
TEST(ReportFile, ForeignLinkInAStickyFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a link of another user";
    }
    test::CTempFolder folder;
    std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    std::string victim = folder / "victim";
    WriteFile(victim, "precious");
    fs::create_symlink(victim, shared + "/report.htm");
    ASSERT_EQ(
        0, lchown((shared + "/report.htm").c_str(), test::kUnprivilegedId, test::kUnprivilegedId));
    int nError = 0;
    EXPECT_EQ(0, ReplaceFileContents(shared + "/report.htm", "protocol", nError));
    EXPECT_EQ(EACCES, nError);
    EXPECT_EQ("precious", ReadFile(victim));
    EXPECT_TRUE(fs::is_symlink(shared + "/report.htm"));
}

// A file with two names: the name written gets the new document, the other
// keeps the old one, as a copy would; no half-written protocol can come of a
// replacement (see ReplaceFileContents).
TEST(ReportFile, HardLinkedNameIsReplacedAlone) {
    test::CTempFolder folder;
    WriteFile(folder / "stored.htm", "old");
    fs::create_hard_link(folder / "stored.htm", folder / "backup.htm");
    int nError = 0;
    ASSERT_EQ(1, ReplaceFileContents(folder / "stored.htm", "new", nError));
    EXPECT_EQ("new", ReadFile(folder / "stored.htm"));
    EXPECT_EQ("old", ReadFile(folder / "backup.htm"));
}

TEST(ReportFile, DevicesAndPipesAreNotReplaced) {
    test::CTempFolder folder;
    ASSERT_EQ(0, mkfifo((folder / "pipe.htm").c_str(), 0600));
    int nError = 0;
    EXPECT_EQ(0, ReplaceFileContents(folder / "pipe.htm", "x", nError));
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.htm"));
    fs::create_directory(folder / "folder.htm");
    EXPECT_EQ(0, ReplaceFileContents(folder / "folder.htm", "x", nError));
    EXPECT_EQ(EISDIR, nError);
    EXPECT_EQ((std::vector<std::string>{"folder.htm", "pipe.htm"}), EntriesOf(folder.Path()));
}

// A protocol of another user that this one may write through its group: the
// owner cannot be kept by an unprivileged writer, the group and the mode are.
TEST(ReportFile, ProtocolSharedThroughItsGroupKeepsGroupAndMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to set up another user's protocol";
    }
    test::CTempFolder folder;
    std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
    ASSERT_EQ(0, chown(shared.c_str(), test::kUnprivilegedId, test::kUnprivilegedId));
    std::string stored = shared + "/stored.htm";
    WriteFile(stored, "old");
    ASSERT_EQ(0, chown(stored.c_str(), 0, test::kUnprivilegedId));
    ASSERT_EQ(0, chmod(stored.c_str(), 0664));
    std::string said = test::RunUnprivileged([&] {
        int nError = 0;
        return ReplaceFileContents(stored, "new", nError) ? std::string("written")
                                                          : std::strerror(nError);
    });
    EXPECT_EQ("written", said);
    EXPECT_EQ("new", ReadFile(stored));
    struct stat st {};
    ASSERT_EQ(0, stat(stored.c_str(), &st));
    EXPECT_EQ(test::kUnprivilegedId, st.st_uid);
    EXPECT_EQ(test::kUnprivilegedId, st.st_gid);
    EXPECT_EQ(0664u, st.st_mode & 07777);
}

}  // namespace
}  // namespace lumbra
