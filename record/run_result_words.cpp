/*
 * Turns a run's result into the word a run record holds and back again. Both directions read one
 * table, so a result added there is known to the two of them at once.
 */
#include "record/run_result_words.h"

#include "platform/word_table.h"

namespace lumbra {

namespace {

constexpr WordOf<RunResult> kRunResultWords[] = {{RunResult::kPassed, "passed"},
                                                 {RunResult::kOutOfTolerance, "outOfTolerance"},
                                                 {RunResult::kFailed, "failed"},
                                                 {RunResult::kStopped, "stopped"}};

}  // namespace

const char* RunResultWord(RunResult result) {
    return WordIn(kRunResultWords, result);
}

std::optional<RunResult> RunResultOfWord(std::string_view word) {
    return ValueIn(kRunResultWords, word);
}

}  // namespace lumbra
