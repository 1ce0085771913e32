// The system's error texts come in the user's language: the command-line
// runner and the window program's export, run as a user runs them, in the
// Russian locale the build generates (LOCPATH) and in the "C" one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_folder.h"
#include "tests/support/child_process.h"

namespace lumbra {
namespace {

class SystemErrorLanguage : public test::CCliFolder {
  protected:
    // The environment of a user whose locale is locale: nothing else of
    // this process's locale settings comes through.
    std::vector<std::string> UserEnv(const std::string& locale) const {
        std::vector<std::string> env = m_Env;
        env.insert(env.end(), {"LOCPATH=" LUMBRA_TEST_LOCPATH, "LANG=" + locale, "LC_ALL=",
                               "LC_MESSAGES=", "LANGUAGE=", "DISPLAY=:999", "WAYLAND_DISPLAY="});
        return env;
    }
};

TEST_F(SystemErrorLanguage, FollowsTheUsersLocale) {
    const std::string missing = m_Dir + "/нет/№7 M2 1-3-2006.htm";
    const struct {
        const char* m_pProgram;
        std::vector<std::string> m_Args;
    } programs[] = {
        {LUMBRA_CLI_PATH, {"edit", missing, "--surname", "Петров"}},
        {LUMBRA_CLI_PATH, {"archive", "save", missing, "--mode", "otk"}},
        {LUMBRA_PATH, {"--export-pdf", missing, m_Dir + "/out.pdf"}},
    };
    const struct {
        const char* m_pLocale;
        const char* m_pText;
    } locales[] = {
        {"ru_RU.UTF-8", "Нет такого файла или каталога"},
        {"C.UTF-8", "No such file or directory"},
    };
    for (const auto& program : programs) {
        for (const auto& locale : locales) {
            SCOPED_TRACE(program.m_Args[0] + " " + locale.m_pLocale);
            test::ProcessResult result =
                test::RunProcess(program.m_pProgram, program.m_Args, UserEnv(locale.m_pLocale));
            EXPECT_NE(result.m_nExitCode, 0);
            EXPECT_NE((result.m_Out + result.m_Err).find(locale.m_pText), std::string::npos)
                << result.m_Out << result.m_Err;
        }
    }
}

}  // namespace
}  // namespace lumbra
