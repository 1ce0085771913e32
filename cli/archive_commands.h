#pragma once

#include <string>
#include <vector>

// lumbra-cli's archive commands: find, history, rebuild and save over the
// protocol register, and the two corrections of a stored protocol. They go
// through the same archive and editing code as the window's commands, with
// the window's messages on standard error.

namespace lumbra {

class CSettingsStore;

// True when args (after the program name) start one of these commands.
bool IsArchiveCommand(const std::vector<std::string>& args);

// Runs it; returns the exit status (see ArchiveHelpText).
int RunArchiveCommand(const std::vector<std::string>& args, CSettingsStore& settings);

// The part of lumbra-cli --help about these commands.
std::string ArchiveHelpText();

}  // namespace lumbra
