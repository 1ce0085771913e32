#pragma once

#include <string>

// The checks of the typed number fields, shared by the control pane, the
// serial-number dialog and the headless runner, so that a number is filtered
// the same way wherever it is typed. The surname field has no check.

namespace lumbra {

// Serial-number fields: from the first character that is no digit to the
// end, the text is deleted. An all-digit text (also the empty one) stays.
std::string FilterPriborNo(const std::string& text);

// Network-address field: a character that is no digit is deleted with
// everything after it; while the decimal value exceeds 255 the last
// character is deleted (each deletion is a change that is checked again, so
// a pasted "300" leaves "30" and "9999" leaves "99").
std::string FilterNetNum(const std::string& text);

// The network address a run starts with: the leading decimal digits of the
// field's text as a number (empty gives 0), reduced to the one byte the
// calculator's frames carry.
int NetNumValue(const std::string& text);

}  // namespace lumbra
