/*
 * Parses INI text into a sorted map of sections and keys, and prints that map back as text. Parse
 * asks NextLine for one logical line at a time, decodes the name with UnescapedKey and the rest
 * with CValueReader, and hands both to Put, where a later entry replaces an earlier one of the
 * same name. Items stay in the map with their '@' markers: ItemText takes these off for Text, and
 * Canonical normalises them when Format writes. Load empties the map first, while Parse alone adds
 * to what is there.
 */
#include "settings/ini_file.h"

#include <cerrno>

#include "documents/report_file.h"
#include "platform/text.h"

namespace lumbra {

namespace {

// QSettings works on UTF-16 units: its escapes (%UXXXX, \x...) name units,
// so the escaping here goes through them too.
using Units = std::u16string;

constexpr char32_t kReplacement = 0xFFFD;

// Picks one to four bytes by the size of cp: U+20AC takes the three-byte branch and gives E2 82
// AC. A surrogate would be encoded as it stands, so the caller has to replace it first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

// Malformed UTF-8 becomes U+FFFD, as the toolkit decodes it.
void AppendUnits(Units& units, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        // The loop has no step of its own: it relies on DecodeUtf8 to move i past what it read.
        char32_t cp = text_detail::DecodeUtf8(utf8, i);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            cp = kReplacement;
        }
        if (cp >= 0x10000) {
            // Codes past U+FFFF take two units: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (cp >> 10));
            units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
}

Units ToUnits(std::string_view utf8) {
    Units units;
    AppendUnits(units, utf8);
    return units;
}

// Appends the unit at units[i] (with its low surrogate, which it then
// passes) as UTF-8; a lone surrogate becomes U+FFFD.
void AppendUnitUtf8(std::string& out, const Units& units, size_t& i) {
    char16_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
        ++i;
    } else {
        AppendUtf8(out, IsHighSurrogate(u) || IsLowSurrogate(u) ? kReplacement : u);
    }
}

std::string FromUnits(const Units& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        AppendUnitUtf8(out, units, i);
    }
    return out;
}

// Returns -1 for a character that is no hex digit; callers use this both to reject an escape and
// to find the end of a number.
int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') {
        return int(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return int(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return int(c - 'A' + 10);
    }
    return -1;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Folds A to Z alone, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsLineSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsLineSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The control characters with an escape letter of their own.
constexpr char kControlEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                       {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};

// The escape letter of a control character; 0 when it has none.
char ControlEscape(char16_t ch) {
    for (const auto& escape : kControlEscapes) {
        if (ch == static_cast<unsigned char>(escape[1])) {
            return escape[0];
        }
    }
    return 0;
}

// The control character of an escape letter; 0 when it names none.
char ControlOfEscape(char letter) {
    for (const auto& escape : kControlEscapes) {
        if (letter == escape[0]) {
            return escape[1];
        }
    }
    return 0;
}

// A section name or key as the file writes it.
std::string UnescapedKey(std::string_view escaped) {
    const Units in = ToUnits(escaped);
    Units out;
    for (size_t i = 0; i < in.size();) {
        if (in[i] == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        // A '%' as the last character has no digits after it and is kept as text.
        if (in[i] != u'%' || i + 1 == in.size()) {
            out += in[i++];
            continue;
        }
        size_t first = i + 1;
        size_t nDigits = 2;
        if (in[first] == u'U') {
            ++first;
            nDigits = 4;
        }
        unsigned value = 0;
        // The length is tested before the digits are read, so that a cut-off escape such as "%4"
        // does not index past the end.
        bool bOk = first + nDigits <= in.size();
        for (size_t k = 0; bOk && k < nDigits; ++k) {
            const int digit = HexValue(in[first + k]);
            bOk = digit >= 0;
            value = value * 16 + unsigned(digit);
        }
        if (!bOk) {
            // A broken escape gives up only its '%' as text and reading goes on right after it, so
            // "%zz" stays "%zz".
            out += u'%';
            ++i;
            continue;
        }
        // Kept as a bare unit: %UD83D%UDE00 becomes one character only when FromUnits finds the
        // two halves side by side.
        out += static_cast<char16_t>(value);
        i = first + nDigits;
    }
    return FromUnits(out);
}

// The inverse of UnescapedKey: '%' is not plain and becomes %25, and a backslash becomes %5C, so
// neither is mistaken for an escape or a '/' when read back. Since it works on units, U+1F600
// comes out as %UD83D%UDE00.
void AppendEscapedKey(std::string& out, const std::string& key) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char16_t ch : ToUnits(key)) {
        const bool bPlain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                            (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.';
        if (ch == u'/') {
            out += '\\';
        } else if (bPlain) {
            out += static_cast<char>(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kHex[(ch >> shift) & 0xF];
            }
        }
    }
}

// The value text after '=' (a whole logical line's rest), unescaped.
class CValueReader {
  public:
    explicit CValueReader(std::string_view text) : m_Text(text) {}

    // Works in a single pass and gathers the items in m_Value, so it is to be called once per
    // reader. The text a, "b,c" gives a list of two items, a and b,c; an empty text gives one
    // empty item and no list.
    CIniFile::Value Read() {
        SkipSpaces();
        while (m_nPos < m_Text.size() && !m_bEnded) {
            const char ch = m_Text[m_nPos];
            if (ch == '\\') {
                ++m_nPos;
                Escape();
            } else if (ch == '"') {
                ++m_nPos;
                // Stays set after the closing quote until the item ends, which turns off the
                // chopping of trailing spaces for the whole item.
                m_bQuoted = true;
                m_bInQuotes = !m_bInQuotes;
                if (!m_bInQuotes) {
                    SkipSpaces();
                }
            } else if (ch == ',' && !m_bInQuotes) {
                // EndItem has to come before SkipSpaces: it empties m_Current, so that the chop
                // limit of the next item starts at 0.
                EndItem();
                m_Value.m_bList = true;
                ++m_nPos;
                SkipSpaces();
            } else {
                Plain();
            }
        }
        // A value that ends inside an escape keeps its trailing spaces.
        if (!m_bEnded && !m_bQuoted) {
            ChopSpaces();
        }
        m_Value.m_Items.push_back(FromUnits(m_Current));
        return m_Value;
    }

  private:
    // Spaces at the start of an item are dropped; those before it ends are
    // dropped back to the last escape or closing quote.
    void SkipSpaces() {
        while (m_nPos < m_Text.size() && (m_Text[m_nPos] == ' ' || m_Text[m_nPos] == '\t')) {
            ++m_nPos;
        }
        m_nChopLimit = m_Current.size();
    }
    void ChopSpaces() {
        // For an 'a', the escape \t and two plain spaces the limit stands at 2, so the two spaces
        // go and the tab stays.
        while (m_Current.size() > m_nChopLimit &&
               (m_Current.back() == u' ' || m_Current.back() == u'\t')) {
            m_Current.pop_back();
        }
    }
    void EndItem() {
        if (!m_bQuoted) {
            ChopSpaces();
        }
        m_Value.m_Items.push_back(FromUnits(m_Current));
        m_Current.clear();
        m_bQuoted = false;
    }
    void Plain() {
        // The first character is taken unseen, as it may be a ',' inside quotes; this also means
        // that each call advances. The run stops only at ASCII characters, so no UTF-8 sequence is
        // cut in two.
        size_t end = m_nPos + 1;
        while (end < m_Text.size() && m_Text[end] != '\\' && m_Text[end] != '"' &&
               m_Text[end] != ',') {
            ++end;
        }
        AppendUnits(m_Current, m_Text.substr(m_nPos, end - m_nPos));
        m_nPos = end;
    }
    // After a backslash.
    void Escape() {
        if (m_nPos >= m_Text.size()) {
            m_bEnded = true;
            return;
        }
        const char ch = m_Text[m_nPos++];
        const char control = ControlOfEscape(ch);
        if (control != 0 || ch == '"' || ch == '?' || ch == '\'' || ch == '\\') {
            m_Current += static_cast<char16_t>(control != 0 ? control : ch);
            m_nChopLimit = m_Current.size();
            return;
        }
        if (ch == 'x') {
            if (m_nPos >= m_Text.size()) {
                m_bEnded = true;
                return;
            }
            if (HexValue(static_cast<unsigned char>(m_Text[m_nPos])) >= 0) {
                Number(16);
                return;
            }
        } else if (ch >= '0' && ch <= '7') {
            // Steps back so that Number reads this digit as its first; \0 comes this way and gives
            // a NUL.
            --m_nPos;
            Number(8);
            return;
        } else if (ch == '\n' || ch == '\r') {
            // A continued line: the line break (\n, \r, \r\n or \n\r) is dropped.
            if (m_nPos < m_Text.size()) {
                const char next = m_Text[m_nPos];
                if ((next == '\n' || next == '\r') && next != ch) {
                    ++m_nPos;
                }
            }
        }
        // Any other character is dropped with its backslash.
        m_nChopLimit = m_Current.size();
    }
    // The digits of a \x or octal escape, as many as follow; one UTF-16 unit.
    void Number(int nBase) {
        char16_t value = 0;
        while (m_nPos < m_Text.size()) {
            const int digit = HexValue(static_cast<unsigned char>(m_Text[m_nPos]));
            if (digit < 0 || digit >= nBase) {
                break;
            }
            // Digits are not limited in number, so \x41b is the one unit 0x41B and not 'A' and
            // 'b'. The cast keeps the low 16 bits: \x12345 leaves 0x2345.
            value = static_cast<char16_t>(value * nBase + digit);
            ++m_nPos;
        }
        m_Current += value;
        if (m_nPos >= m_Text.size()) {
            m_bEnded = true;
        }
        m_nChopLimit = m_Current.size();
    }

    std::string_view m_Text;
    size_t m_nPos = 0;
    Units m_Current;
    // The length of m_Current below which ChopSpaces must not cut.
    size_t m_nChopLimit = 0;
    bool m_bInQuotes = false;
    bool m_bQuoted = false;
    // Set when the text runs out at an escape: after a lone backslash, a bare \x or the last digit
    // of a number.
    bool m_bEnded = false;
    CIniFile::Value m_Value;
};

bool IsLineSpecial(char c) {
    return c == '=' || c == '\n' || c == '\r' || c == '\\' || c == '"' || c == ';';
}

// One logical line from pos on: it spans line breaks inside quotes and after
// a backslash, and ends before a ';' outside quotes; comment lines and blank
// lines are passed. Sets start and size, and equals to the first '=' outside
// quotes (npos when there is none); false at the end of the text.
bool NextLine(std::string_view data, size_t& pos, size_t& start, size_t& size, size_t& equals) {
    bool bInQuotes = false;
    equals = std::string_view::npos;
    start = pos;
    while (start < data.size() && IsLineSpace(data[start])) {
        ++start;
    }
    size_t i = start;
    while (i < data.size()) {
        // i is now one past ch, so the tests for i == start + 1 below ask whether ch is the first
        // character of the line.
        const char ch = data[i++];
        if (!IsLineSpecial(ch)) {
            continue;
        }
        if (ch == '=') {
            if (!bInQuotes && equals == std::string_view::npos) {
                equals = i - 1;
            }
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!bInQuotes) {
                // The break is left unread; the next call drops it as leading space.
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < data.size()) {
                // The character after a backslash is passed unseen, so \" neither opens nor closes
                // quotes. A two-character line break counts as one here, as it does in
                // CValueReader.
                const char escaped = data[i++];
                if (i < data.size()) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) {
                        ++i;
                    }
                }
            }
        } else if (ch == '"') {
            bInQuotes = !bInQuotes;
        } else if (i == start + 1) {  // ';' opening a comment line
            while (i < data.size() && data[i] != '\n' && data[i] != '\r') {
                ++i;
            }
            while (i < data.size() && IsLineSpace(data[i])) {
                ++i;
            }
            // The line starts anew behind the comment. If that is the end of the text, size comes
            // out as 0 and Parse's loop ends.
            start = i;
        } else if (!bInQuotes) {  // ';' after a value: the rest is a comment
            // Leaves pos on the ';', so that the next call meets it as the first character of a
            // line and passes the comment there.
            --i;
            break;
        }
    }
    pos = i;
    size = i - start;
    return size > 0;
}

bool IsTypedMarker(const std::string& raw) {
    // The test for '@' comes first and so guards raw.back(), which needs a text that is not empty.
    // "@String(" is missing from the list below because StringText unwraps it.
    if (!StartsWith(raw, "@") || raw.back() != ')') {
        return false;
    }
    for (const char* pMarker :
         {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
        if (StartsWith(raw, pMarker)) {
            return true;
        }
    }
    return raw == "@Invalid()";
}

// A text as QSettings writes it: within "@String(...)" where it holds a NUL,
// else with a leading '@' doubled.
std::string StringForm(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return "@String(" + text + ")";
    }
    return StartsWith(text, "@") ? "@" + text : text;
}

// The text of an item that is no typed marker.
std::string StringText(const std::string& raw) {
    if (StartsWith(raw, "@String(") && raw.back() == ')') {
        // 8 is the length of "@String(" and 9 adds the closing ')': "@String(ab)" has 11
        // characters, which leaves 2.
        return raw.substr(8, raw.size() - 9);
    }
    return StartsWith(raw, "@@") ? raw.substr(1) : raw;
}

// The value as QSettings writes it back: a typed marker as it reads, a text
// in its string form.
std::string Canonical(const std::string& raw) {
    // Undoing the string form before applying it keeps a doubled '@' from doubling again: "@@a"
    // becomes "@a" and then "@@a", and a lone "@a" ends as "@@a" too.
    return IsTypedMarker(raw) ? raw : StringForm(StringText(raw));
}

void AppendEscapedText(std::string& out, const std::string& text) {
    // The markers of binary data escape every byte outside ASCII; texts
    // are written as UTF-8.
    const bool bUtf8 = !(StartsWith(text, "@ByteArray(") || StartsWith(text, "@Variant("));
    // out already holds the key and any earlier items, so the opening quote has to go in here and
    // not at the front.
    const size_t begin = out.size();
    bool bQuote = false;
    bool bEscapeHexDigit = false;  // a digit after \x.. would join its number
    const Units units = ToUnits(text);
    auto appendHex = [&](char16_t ch) {
        static const char kHex[] = "0123456789abcdef";
        std::string digits;
        do {
            digits.insert(digits.begin(), kHex[ch & 0xF]);
            ch = static_cast<char16_t>(ch >> 4);
        } while (ch != 0);
        out += "\\x" + digits;
    };
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t ch = units[i];
        if (ch == ';' || ch == ',' || ch == '=') {
            bQuote = true;
        }
        if (bEscapeHexDigit && HexValue(ch) >= 0) {
            // The flag stays set: after \x1 the text "23" becomes \x32\x33, since a plain 3 would
            // join the number before it.
            appendHex(ch);
            continue;
        }
        bEscapeHexDigit = false;
        if (ch == 0) {
            // Needs the same guard, as \0 with a plain 7 behind it would read as the octal number
            // 7.
            out += "\\0";
            bEscapeHexDigit = true;
        } else if (const char letter = ControlEscape(ch); letter != 0) {
            out += '\\';
            out += letter;
        } else if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch <= 0x1F || (ch >= 0x7F && !bUtf8)) {
            appendHex(ch);
            bEscapeHexDigit = true;
        } else if (bUtf8) {
            // May move i on to a low surrogate, so that a pair is written as one character.
            AppendUnitUtf8(out, units, i);
        } else {
            // Only 0x20 to 0x7E gets this far, so the cast loses nothing.
            out += static_cast<char>(ch);
        }
    }
    // The reader would drop an unquoted space at either end. A tab needs no test, since it was
    // written as \t.
    if (bQuote || (out.size() > begin && (out[begin] == ' ' || out.back() == ' '))) {
        out.insert(begin, 1, '"');
        out += '"';
    }
}

void AppendValue(std::string& out, const CIniFile::Value& value) {
    if (value.m_bList && value.m_Items.empty()) {
        out += "@Invalid()";
    }
    for (size_t i = 0; i < value.m_Items.size(); ++i) {
        if (i != 0) {
            // The reader skips the space after a comma, so it does not become part of the next
            // item.
            out += ", ";
        }
        AppendEscapedText(out, Canonical(value.m_Items[i]));
    }
}

// The bytes of "@ByteArray(...)" as UTF-8; the empty text for the markers
// of the other types.
std::string ItemText(const std::string& raw) {
    if (!IsTypedMarker(raw)) {
        return StringText(raw);
    }
    if (!StartsWith(raw, "@ByteArray(")) {
        return "";
    }
    // The units are bytes (Latin-1), which hold UTF-8.
    std::string bytes;
    // 11 is the length of "@ByteArray(" and 12 adds the ')'. With the units C3 and A9 in between,
    // the two bytes C3 A9 result, which are the UTF-8 form of U+00E9.
    for (char16_t u : ToUnits(raw.substr(11, raw.size() - 12))) {
        bytes += u <= 0xFF ? static_cast<char>(u) : '?';
    }
    // The way through units and back replaces malformed UTF-8 with U+FFFD.
    return FromUnits(ToUnits(bytes));
}

}  // namespace

int CIniFile::Load(const std::string& path) {
    // Cleared before reading, so a failed load leaves no entries of an earlier file behind.
    m_Sections.clear();
    std::string bytes;
    int nError = 0;
    if (ReadWholeFile(path, bytes, nError) != 1) {
        // ENOTDIR, where a part of the path is not a directory, counts as an absent file too.
        return nError == ENOENT || nError == ENOTDIR ? 1 : 0;
    }
    Parse(bytes);
    return 1;
}

void CIniFile::Parse(std::string_view text) {
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first name.
    size_t pos = StartsWith(text, "\xEF\xBB\xBF") ? 3 : 0;
    std::string prefix;  // the section's name and '/', empty at the top level
    size_t start = 0;
    size_t size = 0;
    size_t equals = 0;
    while (NextLine(text, pos, start, size, equals)) {
        const std::string_view line = text.substr(start, size);
        // front() needs a line that is not empty; NextLine returns true only for a size above 0.
        if (line.front() == '[') {
            const size_t close = line.find(']');
            const std::string_view name = Trimmed(
                close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
            if (EqualsNoCase(name, "general")) {
                prefix.clear();
            } else if (EqualsNoCase(name, "%general")) {
                // Matched before any unescaping: 'g' is no hex digit, so UnescapedKey would leave
                // the '%' in the name.
                prefix = std::string(name.substr(1)) + "/";
            } else {
                // A '/' in the name moves the split that Put makes: key c under [A%2FB] is filed
                // as key "B/c" of section "A".
                prefix = UnescapedKey(name) + "/";
            }
            continue;
        }
        if (equals == std::string_view::npos) {
            continue;
        }
        size_t keyEnd = equals;
        while (keyEnd > start && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t')) {
            --keyEnd;
        }
        // For "key=abc" with start at 10, equals is 13 and size 7, so the value takes 10 + 7 - 13
        // - 1 = 3 characters.
        Put(prefix + UnescapedKey(text.substr(start, keyEnd - start)),
            CValueReader(text.substr(equals + 1, start + size - equals - 1)).Read());
    }
}

void CIniFile::Put(const std::string& fullKey, Value value) {
    const size_t slash = fullKey.find('/');
    if (slash == std::string::npos) {
        m_Sections[""][fullKey] = std::move(value);
    } else {
        m_Sections[fullKey.substr(0, slash)][fullKey.substr(slash + 1)] = std::move(value);
    }
}

const CIniFile::Value* CIniFile::Find(const std::string& section, const std::string& key) const {
    auto s = m_Sections.find(section);
    if (s == m_Sections.end()) {
        return nullptr;
    }
    auto k = s->second.find(key);
    // The pointer leads into the map: Load ends its life, SetText on the same key changes the
    // value behind it, and adding other keys leaves it valid.
    return k == s->second.end() ? nullptr : &k->second;
}

std::string CIniFile::Text(const Value& value) {
    std::string text;
    for (size_t i = 0; i < value.m_Items.size(); ++i) {
        text += (i != 0 ? "," : "") + ItemText(value.m_Items[i]);
    }
    return text;
}

void CIniFile::SetText(const std::string& section, const std::string& key,
                       const std::string& text) {
    // Stored as if it had been read from a file: "@a" goes in as "@@a", the form that Text and
    // Canonical undo.
    m_Sections[section][key] = Value{{StringForm(text)}, false};
}

std::string CIniFile::Format() const {
    std::string out;
    // The map sorts names by their bytes and the empty name comes first, so the top level leads
    // the file when it has keys.
    for (const auto& [section, keys] : m_Sections) {
        if (keys.empty()) {
            continue;
        }
        // Asks whether anything was written yet, so the first section gets no empty line before
        // it.
        if (!out.empty()) {
            out += '\n';
        }
        std::string name;
        AppendEscapedKey(name, section);
        // A plain "[General]" would read back as the top level, so a section of that name needs
        // the '%'.
        out += section.empty()                 ? "[General]"
               : EqualsNoCase(name, "general") ? "[%General]"
                                               : "[" + name + "]";
        out += '\n';
        for (const auto& [key, value] : keys) {
            AppendEscapedKey(out, key);
            out += '=';
            AppendValue(out, value);
            out += '\n';
        }
    }
    return out;
}

}  // namespace lumbra
