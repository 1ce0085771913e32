#include "ui/app_options.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

TEST(AppOptions, CountdownAndDocument) {
    AppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"--countdown-seconds", "3", "/tmp/x.htm"}, options, error));
    EXPECT_EQ(options.m_nCountdownSeconds, 3);
    EXPECT_EQ(options.m_DocumentPath, "/tmp/x.htm");
    EXPECT_FALSE(options.m_bHelp);
}

TEST(AppOptions, UsageErrorsSayWhat) {
    const struct {
        std::vector<std::string> m_Args;
        const char* m_pError;
    } cases[] = {
        {{"--countdown-seconds"}, "--countdown-seconds wants a number of seconds"},
        {{"--countdown-seconds", "x"}, "--countdown-seconds wants a number of seconds, not 'x'"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"a.htm", "b.htm"}, "one document at most, not 'b.htm' as well"},
    };
    for (const auto& c : cases) {
        AppOptions options;
        std::string error;
        EXPECT_FALSE(ParseAppOptions(c.m_Args, options, error));
        EXPECT_EQ(error, c.m_pError);
    }
}

TEST(AppOptions, HelpAndVersionAreSeenAnywhere) {
    EXPECT_TRUE(WantsHelpOrVersion({"-platform", "offscreen", "--version"}));
    EXPECT_TRUE(WantsHelp({"x", "-h"}));
    EXPECT_FALSE(WantsHelp({"--version"}));
    EXPECT_FALSE(WantsHelpOrVersion({"--countdown-seconds", "3"}));
    EXPECT_EQ(AppVersionText().rfind("lumbra ", 0), 0u);
}

}  // namespace
}  // namespace lumbra
