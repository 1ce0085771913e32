#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

// The command lines of lumbra, lumbra-cli and lumbra-sim: each program
// declares its options in a table and hands what this reads to a function of
// its own, in the order typed.
//
// An argument that starts with '-' (and is more than "-") is an option. An
// option with a value takes it as "--name value" (the next argument, as it
// is, even when it starts with '-') or as "--name=value"; one with two
// values takes the second from the next argument in either form.

namespace lumbra {

struct CommandOption {
    int m_nId;                         // what the program calls the option
    const char* m_pName;               // "--net"
    const char* m_pOtherName;          // another spelling ("-h"), or nullptr
    int m_nValues = 0;                 // 0, 1 or 2
    const char* m_pMissing = nullptr;  // what a missing value says; nullptr: the words'
    bool m_bEnds = false;              // the rest of the line is not read (--help)
};

// The texts of a refusal, "{}" standing for the option's name as typed (what
// came before an '=').
struct CommandLineWords {
    const char* m_pUnknown;     // "unknown option '{}'"
    const char* m_pNeedsValue;  // "option {} needs a value"
    const char* m_pNoValue;     // "option {} takes no value"
};

// The id of the option, or kArgument for an argument that is no option.
inline constexpr int kArgument = -1;

// What the program makes of one option (its values) or argument (the one
// value); false refuses the line, with error set.
using TakeArgument =
    std::function<bool(int nId, const std::vector<std::string>& values, std::string& error)>;

// Reads args from index first on. False with error set at the first argument
// refused, by the table or by take.
bool ReadCommandLine(const std::vector<std::string>& args, std::size_t first,
                     std::span<const CommandOption> options, const CommandLineWords& words,
                     const TakeArgument& take, std::string& error);

// text with its first "{}" replaced by what.
std::string FillIn(const char* pText, const std::string& what);

}  // namespace lumbra
