/*
 * Runs TrimArchCatalog over a table of roots: "///" shrinks to an empty string, while "/srv//a b/"
 * loses its last slash and keeps the double one inside.
 */
#include "documents/archive_root.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

TEST(TrimArchCatalog, RemovesEveryTrailingSeparatorAndNothingElse) {
    const struct {
        const char* m_pIn;
        const char* m_pOut;
    } cases[] = {
        {"/srv/Protocols//", "/srv/Protocols"},
        {"/srv/Protocols", "/srv/Protocols"},
        {"///", ""},
        {"", ""},
        {"/srv//a b/", "/srv//a b"},
        {"C:\\Protocols\\", "C:\\Protocols\\"},  // a backslash is a name character here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimArchCatalog(c.m_pIn), c.m_pOut) << c.m_pIn;
    }
}

}  // namespace
}  // namespace lumbra
