#include "register/correction_intent.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumbra {
namespace {

namespace fs = std::filesystem;

// A resolver of another program that comes between an intent's creation and
// its lock takes the empty file for one a kill cut off and removes it; the
// correction then makes its intent anew instead of failing with EAGAIN. One
// that keeps coming every time still makes it fail, and nothing is left.
TEST(CorrectionIntent, AnIntentRemovedBeforeItsLockIsMadeAnew) {
    const std::string root = test::MakeTempDir("lumbra-intent");
    ASSERT_FALSE(root.empty());
    CorrectionEntry entry;
    entry.m_Path = "ОТК/1-3-2006/№5 M3 1-3-2006.htm";
    entry.m_Kept = "history/ОТК/1-3-2006/№5 M3 1-3-2006.htm.1";
    for (const int nRemovals : {1, 3, 1000}) {
        SCOPED_TRACE(nRemovals);
        int nLeft = nRemovals;
        SetBeforeIntentLockHook([&nLeft](const std::string& path) {
            if (nLeft-- > 0) {
                unlink(path.c_str());
            }
        });
        CCorrectionIntent intent;
        int nError = 0;
        const int nWritten = intent.Write(root, entry, nError);
        SetBeforeIntentLockHook(nullptr);
        const fs::path folder = fs::path(root) / "history/.pending";
        if (nRemovals < 10) {
            ASSERT_EQ(1, nWritten) << nError;
            ASSERT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
            // Written under its name and held by its writer.
            const fs::path file = fs::directory_iterator(folder)->path();
            EXPECT_GT(fs::file_size(file), 0u);
            int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_NE(0, flock(fd, LOCK_EX | LOCK_NB));
            close(fd);
            intent.Remove();
        } else {
            EXPECT_EQ(0, nWritten);
            EXPECT_EQ(EAGAIN, nError);
        }
        EXPECT_EQ(0, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace lumbra
