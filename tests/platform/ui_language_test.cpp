// The language of the toolkit's own dialogs: the user's languages read from
// the environment as the C library reads them, and the first of them with a
// catalogue, Russian otherwise.

#include "platform/ui_language.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumbra {
namespace {

using Env = std::map<std::string, std::string>;

std::vector<std::string> LanguagesOf(const Env& env) {
    return UserLanguages([&env](const char* pName) -> const char* {
        auto it = env.find(pName);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(UserLanguages, FromTheEnvironmentAsTheCLibraryReadsIt) {
    using List = std::vector<std::string>;
    const struct {
        Env m_Env;
        List m_Languages;
    } cases[] = {
        {{}, {}},
        {{{"LANG", "ru_RU.UTF-8"}}, {"ru_RU"}},
        {{{"LANG", "de_DE.UTF-8@euro"}}, {"de_DE"}},
        {{{"LANG", "uk"}}, {"uk"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "POSIX"}}, {}},
        // LC_ALL before LC_MESSAGES before LANG; an empty one counts as unset.
        {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ru_RU.UTF-8"}}, {"en_US"}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ru_RU.UTF-8"}}, {"de_DE"}},
        {{{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}}, {}},
        // LANGUAGE comes first, but not for the "C" locale; empty entries
        // and "C" in it are skipped.
        {{{"LANGUAGE", "uk:pt_BR::C"}, {"LANG", "ru_RU.UTF-8"}}, {"uk", "pt_BR", "ru_RU"}},
        {{{"LANGUAGE", "uk"}, {"LANG", "C.UTF-8"}}, {}},
        {{{"LANGUAGE", ""}, {"LANG", "ru_RU.UTF-8"}}, {"ru_RU"}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& [key, value] : c.m_Env) {
            name += key + "=" + value + " ";
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(LanguagesOf(c.m_Env), c.m_Languages);
    }
}

TEST(ToolkitLanguage, FirstLanguageWithACatalogueElseRussianElseNone) {
    using List = std::vector<std::string>;
    const std::set<std::string> installed = {"ru", "uk", "pt_BR", "en", "de"};
    const struct {
        List m_Languages;
        std::set<std::string> m_Installed;
        std::string m_Chosen;
    } cases[] = {
        {{"ru_RU"}, installed, "ru"},
        {{"pt_BR"}, installed, "pt_BR"},
        {{"pt_PT"}, installed, "ru"},  // no "pt" alone either
        {{"de_AT"}, installed, "de"},
        {{"en_US"}, installed, "en"},
        {{"eo", "uk", "de_DE"}, installed, "uk"},
        {{"eo"}, installed, "ru"},
        {{}, installed, "ru"},
        // No catalogues at all: the toolkit keeps its own texts.
        {{"ru_RU"}, {}, ""},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& language : c.m_Languages) {
            name += language + " ";
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(ToolkitLanguage(c.m_Languages,
                                  [&c](const std::string& language) {
                                      return c.m_Installed.count(language) != 0;
                                  }),
                  c.m_Chosen);
    }
}

}  // namespace
}  // namespace lumbra
