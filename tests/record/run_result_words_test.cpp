#include "record/run_result_words.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

// The run record's "result": each result has its own word, spelled exactly
// so, that reads back as itself; any other word reads as none.
TEST(RunResultWords, EveryResultHasItsWordAndReadsBack) {
    const std::pair<RunResult, const char*> results[] = {
        {RunResult::kPassed, "passed"},
        {RunResult::kOutOfTolerance, "outOfTolerance"},
        {RunResult::kFailed, "failed"},
        {RunResult::kStopped, "stopped"}};
    for (const auto& [result, pWord] : results) {
        EXPECT_STREQ(RunResultWord(result), pWord);
        EXPECT_EQ(RunResultOfWord(pWord), result) << pWord;
    }
    for (const char* pWord : {"", "Passed", "outoftolerance", "passed ", "inTolerance", "otk"}) {
        EXPECT_EQ(RunResultOfWord(pWord), std::nullopt) << pWord;
    }
}

}  // namespace
}  // namespace lumbra
