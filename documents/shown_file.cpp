/*
 * Converts between a file's path and the URL form in which a view reports it. Decoding first cuts
 * the scheme and then replaces each escape by its byte in a working copy, so the caller's text
 * changes only once the whole location has been read. Encoding works byte by byte, which carries
 * UTF-8 names through without knowing their characters.
 */
#include "documents/shown_file.h"

#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// "file:///home/x" names /home/x: of the URL's prefix only "file://" goes, the
// third slash is the root of the path.
std::string WithoutFileScheme(std::string_view location) {
    constexpr std::string_view kScheme = "file:///";
    std::string out;
    size_t from = 0;
    for (size_t at = location.find(kScheme); at != std::string_view::npos;
         at = location.find(kScheme, from)) {
        out.append(location.substr(from, at - from));
        out.push_back('/');
        from = at + kScheme.size();
    }
    out.append(location.substr(from));
    return out;
}

}  // namespace

int ConvertStringToHexCode(std::string_view hex, uint8_t& byte) {
    if (hex.size() != 2) {
        ShowMessage("Ошибка выполнения ConvertStringToHexCode()!"_w, MsgIcon::kError, "Ошибка"_w);
        return 0;
    }
    byte = static_cast<uint8_t>((16 * HexDigitValue(hex[0]) + HexDigitValue(hex[1])) % 256);
    return 1;
}

int ShownFileOfLocation(std::string_view location, std::string& file) {
    std::string text = WithoutFileScheme(location);
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        uint8_t byte = 0;
        // At the end of the text substr gives fewer than two characters and the conversion fails:
        // "a%4" hands over only "4".
        if (!ConvertStringToHexCode(std::string_view(text).substr(at + 1, 2), byte)) {
            return 0;
        }
        text.replace(at, 3, 1, static_cast<char>(byte));
        // Steps past the decoded byte, so that %2541 becomes %41 and is not decoded a second time.
        ++at;
    }
    file = std::move(text);
    return 1;
}

std::string FileUrlOfPath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned, so that a byte above 127 stays positive and c >> 4 stays within kHex: 0xD0 gives
    // %D0.
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '.' || c == '_' || c == '-') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

}  // namespace lumbra
