#pragma once

#include <optional>
#include <string_view>

#include "procedure/run_observer.h"

// The run record's words for a run's result ("result").

namespace lumbra {

// "passed", "outOfTolerance", "failed", "stopped".
const char* RunResultWord(RunResult result);
std::optional<RunResult> RunResultOfWord(std::string_view word);

}  // namespace lumbra
