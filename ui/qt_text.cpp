/*
 * Converts by way of UTF-8 in both directions, as QString's std::string functions use it; paths
 * therefore need no code page step.
 */
#include "ui/qt_text.h"

#include "platform/text.h"

namespace lumbra {

QString FromCp1251(std::string_view text) {
    return QString::fromStdString(Cp1251ToUtf8(text));
}

std::string ToCp1251(const QString& text) {
    return Utf8ToCp1251(text.toStdString());
}

QString WidgetText(std::string_view text) {
    QString out = FromCp1251(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

QString FromUtf8Path(const std::string& path) {
    return QString::fromStdString(path);
}

std::string ToUtf8Path(const QString& path) {
    return path.toStdString();
}

}  // namespace lumbra
