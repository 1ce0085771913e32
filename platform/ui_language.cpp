/*
 * Turns environment variables into a list of wanted languages and picks the first that has a
 * catalogue. UserLanguages cuts each entry down with LanguageOfLocale, and ToolkitLanguage walks
 * the list. The environment and the catalogues are reached only through the functions passed in,
 * which must not be empty.
 */
#include "platform/ui_language.h"

#include <string_view>

namespace lumbra {

namespace {

// "ru_RU.UTF-8@euro" -> "ru_RU"; "C", "POSIX" and "C.UTF-8" name no language.
std::string LanguageOfLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    return std::string(locale);
}

}  // namespace

std::vector<std::string> UserLanguages(const EnvironmentReader& getEnv) {
    std::string_view locale;
    for (const char* pName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* pValue = getEnv(pName);
        if (pValue != nullptr && *pValue != '\0') {
            locale = pValue;
            break;
        }
    }
    const std::string ownLanguage = LanguageOfLocale(locale);
    std::vector<std::string> languages;
    if (ownLanguage.empty()) {
        return languages;
    }
    if (const char* pList = getEnv("LANGUAGE")) {
        std::string_view list = pList;
        // Empty entries and "C" are skipped: "ru_RU:de::C" adds "ru_RU" and "de". Without a
        // further colon nEnd is npos, and the emptied list ends the loop.
        while (!list.empty()) {
            const size_t nEnd = list.find(':');
            std::string language = LanguageOfLocale(list.substr(0, nEnd));
            if (!language.empty()) {
                languages.push_back(std::move(language));
            }
            list = nEnd == std::string_view::npos ? std::string_view() : list.substr(nEnd + 1);
        }
    }
    languages.push_back(ownLanguage);
    return languages;
}

std::string ToolkitLanguage(const std::vector<std::string>& userLanguages,
                            const std::function<bool(const std::string&)>& hasCatalogue) {
    for (const std::string& language : userLanguages) {
        if (hasCatalogue(language)) {
            return language;
        }
        // "pt_BR" is tried again as "pt"; "de" has no underscore, so bare equals it and is not
        // asked for twice.
        const std::string bare = language.substr(0, language.find('_'));
        if (bare != language && hasCatalogue(bare)) {
            return bare;
        }
    }
    return hasCatalogue("ru") ? "ru" : std::string();
}

}  // namespace lumbra
