/*
 * Turns the register's enum values into words and, for protocol results, words back into values,
 * both directions reading one table so that they cannot drift apart. VerdictShown stands apart
 * from the tables and maps verdict codes to Russian text.
 */
#include "platform/word_table.h"
#include "register/protocol_register.h"

namespace lumbra {

namespace {

constexpr WordOf<ProtocolResult> kProtocolResultWords[] = {{ProtocolResult::kPassed, "passed"},
                                                           {ProtocolResult::kFailed, "failed"}};

constexpr WordOf<RangeSource> kRangeSourceWords[] = {{RangeSource::kRecord, "record"},
                                                     {RangeSource::kCatalogue, "catalogue"},
                                                     {RangeSource::kNone, "none"}};

}  // namespace

std::optional<ProtocolResult> ProtocolResultOfWord(std::string_view word) {
    return ValueIn(kProtocolResultWords, word);
}

const char* ProtocolResultWord(ProtocolResult result) {
    return WordIn(kProtocolResultWords, result);
}

const char* RangeSourceWord(RangeSource source) {
    return WordIn(kRangeSourceWords, source);
}

// A verdict other than the three codes comes back unchanged, an empty one included.
std::string VerdictShown(const std::string& verdict) {
    if (verdict == "inRange") {
        return "в допуске";
    }
    if (verdict == "outOfRange") {
        return "вне допуска";
    }
    return verdict == "notChecked" ? "не проверялось" : verdict;
}

}  // namespace lumbra
