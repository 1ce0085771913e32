#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The file behind the report view's location. The view reports "about:blank"
// when it shows nothing, otherwise "file://" followed by the absolute path, in
// which some bytes (spaces, and every byte of a UTF-8 "№" or "ОТК") are written
// as "%" and two hexadecimal digits.

namespace lumbra {

inline constexpr const char* kAboutBlank = "about:blank";

// The byte of a two-character hexadecimal escape: 16 × first + second, modulo
// 256, where a character that is no hexadecimal digit counts as 0. A text that
// is not exactly two characters long shows "Ошибка выполнения
// ConvertStringToHexCode()!" and returns 0.
int ConvertStringToHexCode(std::string_view hex, uint8_t& byte);

// Turns a location into the shown file: "about:blank" stays as it is, a file
// URL becomes its path with the escapes decoded. Returns 0 (after the message
// of ConvertStringToHexCode) when an escape is cut short; file is then left as
// it was.
int ShownFileOfLocation(std::string_view location, std::string& file);

// The location a browser view reports for a file: "file://" and the path with
// every byte outside letters, digits and "/._-" escaped. ShownFileOfLocation
// gives the path back.
std::string FileUrlOfPath(std::string_view path);

}  // namespace lumbra
