#include <gtest/gtest.h>

#include "register/protocol_register.h"

namespace lumbra {
namespace {

// The register's result of a protocol, as its entries, the filter and
// --result spell it: a run's other results are no results of a protocol.
TEST(ProtocolResultWords, EveryResultHasItsWordAndReadsBack) {
    for (const char* pWord : {"", "outOfTolerance", "stopped", "Passed", "failed "}) {
        EXPECT_EQ(ProtocolResultOfWord(pWord), std::nullopt) << pWord;
    }
    EXPECT_STREQ(ProtocolResultWord(ProtocolResult::kPassed), "passed");
    EXPECT_STREQ(ProtocolResultWord(ProtocolResult::kFailed), "failed");
    for (ProtocolResult result : {ProtocolResult::kPassed, ProtocolResult::kFailed}) {
        EXPECT_EQ(ProtocolResultOfWord(ProtocolResultWord(result)), result);
    }
}

}  // namespace
}  // namespace lumbra
