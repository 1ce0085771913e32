#pragma once

#include <string>
#include <string_view>

// How the register names the files of an archive: by their paths relative to
// the archive root (RelativeToRoot in protocol_register.h), below the root
// as it really is.

namespace lumbra {

// The root, absolute and without symbolic links where it exists ("" for
// "/"); as given, made absolute, where it does not.
std::string AbsoluteRoot(const std::string& root);

// Whether a file's name is UTF-8, which every text of the register is.
bool IsUtf8(std::string_view text);

}  // namespace lumbra
