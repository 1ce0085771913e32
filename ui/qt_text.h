#pragma once

#include <QString>
#include <string>
#include <string_view>

// The one place where the window layer turns the core's Windows-1251 texts
// into Qt's strings and back. Line breaks of the core ("\r\n") become "\n" on
// the way into a widget.

namespace lumbra {

QString FromCp1251(std::string_view text);
std::string ToCp1251(const QString& text);

// A text for a widget: Windows-1251 with "\r\n" line breaks in.
QString WidgetText(std::string_view text);

// Paths are UTF-8 on both sides.
QString FromUtf8Path(const std::string& path);
std::string ToUtf8Path(const QString& path);

}  // namespace lumbra
