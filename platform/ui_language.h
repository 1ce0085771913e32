#pragma once

#include <functional>
#include <string>
#include <vector>

// Which language the window toolkit's own texts (its file, print and page
// dialogs, the standard buttons) are shown in. The program's own texts are
// Russian whatever the language; the toolkit's follow the user's language,
// as the platform's dialogs do, where the toolkit has a catalogue for it.

namespace lumbra {

// Reads one environment variable: its value, or nullptr when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// The user's languages for messages, most wanted first, as the C library's
// message catalogues read them: the locale of LC_ALL, LC_MESSAGES or LANG (the
// first that is set and not empty); before it the colon-separated list in
// LANGUAGE, which counts only when that locale is not "C" or "POSIX". Each
// entry is a language with its territory where one was given ("ru_RU",
// "pt_BR", "de"), without the code set or the modifier. Empty for the "C"
// locale or an environment that names none.
std::vector<std::string> UserLanguages(const EnvironmentReader& getEnv);

// The catalogue to load for the toolkit's texts: the first of the user's
// languages for which hasCatalogue says a catalogue exists, tried with its
// territory and then as the language alone ("pt_BR", then "pt"); Russian,
// the program's own language, when none of them has one; empty when Russian
// has none either, and the toolkit keeps its built-in English.
std::string ToolkitLanguage(const std::vector<std::string>& userLanguages,
                            const std::function<bool(const std::string&)>& hasCatalogue);

}  // namespace lumbra
