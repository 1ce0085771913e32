/*
 * Walks the arguments once, left to right, looking each option up in the caller's table and
 * handing its id and values to take before the next argument is examined. A refusal undoes
 * nothing, so take may already have acted on earlier arguments when false comes back. No state is
 * kept between calls.
 */
#include "platform/command_line.h"

namespace lumbra {

std::string FillIn(const char* pText, const std::string& what) {
    std::string text = pText;
    const std::size_t at = text.find("{}");
    return at == std::string::npos ? text : text.replace(at, 2, what);
}

namespace {

const CommandOption* FindOption(std::span<const CommandOption> options, const std::string& name) {
    for (const CommandOption& option : options) {
        // The first matching entry wins; m_pName must not be null, since it is compared unchecked.
        if (name == option.m_pName || (option.m_pOtherName && name == option.m_pOtherName)) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

bool ReadCommandLine(const std::vector<std::string>& args, std::size_t first,
                     std::span<const CommandOption> options, const CommandLineWords& words,
                     const TakeArgument& take, std::string& error) {
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (!take(kArgument, {arg}, error)) {
                return false;
            }
            continue;
        }
        // "--name=value": only a long name carries its value after '='.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        // Without '=' equals is npos and the whole argument is the name; "--net=a=b" splits at the
        // first '=' into "--net" and "a=b".
        const std::string name = arg.substr(0, equals);
        const CommandOption* pOption = FindOption(options, name);
        if (pOption == nullptr) {
            error = FillIn(words.m_pUnknown, name);
            return false;
        }
        std::vector<std::string> values;
        if (equals != std::string::npos) {
            if (pOption->m_nValues == 0) {
                error = FillIn(words.m_pNoValue, name);
                return false;
            }
            values.push_back(arg.substr(equals + 1));
        }
        while (static_cast<int>(values.size()) < pOption->m_nValues) {
            if (i + 1 >= args.size()) {
                error =
                    FillIn(pOption->m_pMissing ? pOption->m_pMissing : words.m_pNeedsValue, name);
                return false;
            }
            // Advancing i here keeps the outer loop from reading a consumed value as an argument
            // of its own.
            values.push_back(args[++i]);
        }
        if (!take(pOption->m_nId, values, error)) {
            return false;
        }
        if (pOption->m_bEnds) {
            return true;
        }
    }
    return true;
}

}  // namespace lumbra
