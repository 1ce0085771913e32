#pragma once

#include <string>

namespace lumbra {

// The operating system's description of an error code, in Windows-1251.
std::string SystemErrorText(int nError);

// Shows the system's description of nError in a box with the information
// icon and the application caption.
void ShowSystemError(int nError);

}  // namespace lumbra
