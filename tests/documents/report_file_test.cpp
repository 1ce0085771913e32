#include "documents/report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
using test::ReadFile;
using test::WriteFile;

std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

}  // namespace
}  // namespace lumbra
