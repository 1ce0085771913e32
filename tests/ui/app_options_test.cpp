/*
 * Checks how the command line is read, at two levels. Most tests call the parser and the Wants
 * functions directly with argument lists; the last one starts the built program and compares its
 * output with the same text functions. Error messages are compared word for word, so a change of
 * wording has to be made here too.
 */
#include "ui/app_options.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace lumbra {
namespace {

TEST(AppOptions, CountdownAndDocument) {
    AppOptions options;
    std::string error;
    // The document stands between two options, so parsing has to go on after it.
    ASSERT_TRUE(ParseAppOptions({"--countdown-seconds", "3", "/tmp/x.htm", "--report", "/tmp/r"},
                                options, error));
    EXPECT_EQ(options.m_nCountdownSeconds, 3);
    EXPECT_EQ(options.m_ReportPath, "/tmp/r");
    EXPECT_EQ(options.m_DocumentPath, "/tmp/x.htm");
    EXPECT_FALSE(options.m_bHelp);
}

TEST(AppOptions, ExportPdfNamesItsTwoFiles) {
    AppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"--export-pdf", "p.htm", "o.pdf"}, options, error)) << error;
    EXPECT_EQ(options.m_ExportInput, "p.htm");
    EXPECT_EQ(options.m_ExportOutput, "o.pdf");
    // The option is found behind arguments meant for Qt, and a lone document does not count as an
    // export.
    EXPECT_TRUE(WantsPdfExport({"-platform", "xcb", "--export-pdf", "p.htm", "o.pdf"}));
    EXPECT_FALSE(WantsPdfExport({"p.htm"}));
}

TEST(AppOptions, UsageErrorsSayWhat) {
    // Each case pairs arguments with the full message expected. The last three put something after
    // the export, before it, and a second export behind the first: it has to stand alone in every
    // position.
    const struct {
        std::vector<std::string> m_Args;
        const char* m_pError;
    } cases[] = {
        {{"--countdown-seconds"}, "--countdown-seconds wants a number of seconds"},
        {{"--countdown-seconds", "x"}, "--countdown-seconds wants a number of seconds, not 'x'"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"--report"}, "--report wants a file name"},
        {{"a.htm", "b.htm"}, "one document at most, not 'b.htm' as well"},
        {{"--export-pdf", "a.htm"}, "--export-pdf wants a protocol file and a PDF file"},
        {{"--export-pdf", "a.htm", "a.pdf", "--report", "r.htm"},
         "--export-pdf takes no other options"},
        {{"b.htm", "--export-pdf", "a.htm", "a.pdf"}, "--export-pdf takes no other options"},
        {{"--export-pdf", "a.htm", "a.pdf", "--export-pdf", "b.htm", "b.pdf"},
         "--export-pdf takes no other options"},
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
    // A version request counts for WantsHelpOrVersion but not for WantsHelp, so a caller can tell
    // the two apart.
    EXPECT_FALSE(WantsHelp({"--version"}));
    EXPECT_FALSE(WantsHelpOrVersion({"--countdown-seconds", "3"}));
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the version itself open.
    EXPECT_EQ(AppVersionText().rfind("lumbra ", 0), 0u);
}

// Neither needs a display: the window system is not touched.
TEST(AppOptions, HelpAndVersionRunWithoutADisplay) {
    // Forces Qt's xcb platform onto a display number that is not expected to exist, so a program
    // that opened the window system first would fail instead of printing.
    const std::vector<std::string> noDisplay = {"DISPLAY=:999",
                                                "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"};
    test::ProcessResult help = test::RunProcess(LUMBRA_PATH, {"--help"}, noDisplay, {}, 30);
    EXPECT_EQ(help.m_nExitCode, 0) << help.m_Err;
    // The whole of standard output is compared, so nothing else may be printed there. A run killed
    // after 30 seconds would already fail above with exit code -1.
    EXPECT_EQ(help.m_Out, AppHelpText());
    test::ProcessResult version = test::RunProcess(LUMBRA_PATH, {"--version"}, noDisplay, {}, 30);
    EXPECT_EQ(version.m_nExitCode, 0) << version.m_Err;
    EXPECT_EQ(version.m_Out, AppVersionText());
}

}  // namespace
}  // namespace lumbra
