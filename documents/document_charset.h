#pragma once

#include <string>
#include <string_view>

// The character set an HTML document is read in. The protocols are
// Windows-1251 and say so in their head (<META http-equiv="Content-Type"
// content="text/html; charset=windows-1251">); the statistics report is
// UTF-8 (<meta charset="utf-8">). The report view serves each file with the
// set its head declares, since a set named by the server overrides the
// document's own declaration.

namespace lumbra {

// How far into a document its declaration is looked for, as a browser's
// pre-scan does.
inline constexpr size_t kCharsetScanBytes = 1024;
// The protocols' set, for a document that declares none.
inline constexpr const char* kDefaultCharset = "windows-1251";

// The charset of the first <meta charset=…> or <meta … content="…;
// charset=…"> within the first kCharsetScanBytes bytes, in lower case
// ("utf-8"); kDefaultCharset when there is none, or when what is named is no
// label of a character set (letters, digits, "-", "_", ".", ":").
std::string DeclaredCharset(std::string_view document);

}  // namespace lumbra
