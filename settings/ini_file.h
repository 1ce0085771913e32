#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The settings file's format, read and written without the window's toolkit:
// the INI format of Qt's QSettings (IniFormat, UTF-8), which earlier versions
// of the program wrote the file with. A file written here is byte for byte
// the file QSettings writes after the same changes, and every file QSettings
// writes reads here as QSettings reads it (tests/settings holds both
// directions):
//  - "[Section]" lines open sections; keys before the first one, and those of
//    "[General]" (any case), are the file's top level, written under
//    "[General]"; "[%General]" is a section named General.
//  - Section names and keys keep letters, digits, '_', '-' and '.'; any other
//    character is %XX (up to 0xFF) or %UXXXX (a UTF-16 unit); a backslash is
//    a '/'. The first '/' of the whole name "section/key" parts section from
//    key: "a\b" in section "S" is key "a/b" of "S", a top-level "x\y" is
//    key "y" of section "x".
//  - A value runs to the end of the line, or to a ';' outside quotes (the
//    rest is a comment); a backslash before the line's end continues it on
//    the next line. Spaces around it are dropped; double quotes keep them
//    and a ',' ';' or '='; an unquoted ',' makes the value a list. Escapes:
//    \a \b \f \n \r \t \v \" \\ \' \?, \xHH.. (a UTF-16 unit), \ooo (octal);
//    a backslash before any other character drops both.
//  - A value that starts with '@' is a marker of a typed value ("@Invalid()",
//    "@ByteArray(...)", "@Variant(...)", ...); a text that starts with '@' is
//    written with the '@' doubled.
// Every write rewrites the whole file as QSettings does: sections and keys in
// sorted order, comments and blank lines gone, every value in its canonical
// form (lists as "a, b"), UTF-8 without a byte order mark, lines ending in
// '\n', sections parted by an empty line, empty sections left out.

namespace lumbra {

class CIniFile {
  public:
    // A value as the file holds it, unescaped (UTF-8): one item, or the items
    // of a list; each item still carries its '@' marker.
    struct Value {
        std::vector<std::string> m_Items;
        bool m_bList = false;
    };

    // Reads the file at path; a file that does not exist is an empty one.
    // 1 when read (or absent), 0 when it exists and cannot be read.
    int Load(const std::string& path);
    // The file's text; what cannot be parsed is skipped, as QSettings skips it.
    void Parse(std::string_view text);

    // The value of key in section ("" for the top level); nullptr when absent.
    const Value* Find(const std::string& section, const std::string& key) const;
    // The text a value reads as: the items of a list joined by ','; "@@" read
    // as '@'; the bytes of "@ByteArray(...)" as UTF-8, the text of
    // "@String(...)"; the empty text for every other marker ("@Invalid()",
    // "@Variant(...)", "@Rect(...)", ...), which the program never writes.
    static std::string Text(const Value& value);

    // Sets key in section to a text (UTF-8).
    void SetText(const std::string& section, const std::string& key, const std::string& text);

    // The whole file as QSettings writes it.
    std::string Format() const;

  private:
    // Files the value under the first '/' of the whole name.
    void Put(const std::string& fullKey, Value value);

    std::map<std::string, std::map<std::string, Value>> m_Sections;
};

}  // namespace lumbra
