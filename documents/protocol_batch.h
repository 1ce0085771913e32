#pragma once

#include <string>
#include <vector>

// Several stored protocols at once, for the register window's selection:
// joined into one document that prints and makes one PDF (each protocol on
// a page of its own), or named one PDF each in a folder.

namespace lumbra {

// The protocols' documents (their bytes as stored, Windows-1251) as one
// document: the first one's head and body tag, then each one's body in
// order, every one after the first beginning a new page. A document without
// a body tag counts whole as its body.
std::string JoinProtocols(const std::vector<std::string>& documents);

// The names of the protocols' PDFs in one folder, in the order of paths: a
// file's name with its extension replaced by ".pdf" ("№5 M3 1-3-2006.pdf"),
// and a name already given followed by " (2)", " (3)" and so on, so that
// two protocols of the same name (an acceptance and a verification of one
// day) do not replace each other.
std::vector<std::string> BatchPdfNames(const std::vector<std::string>& paths);
// The same names for PDFs written into folder, where a name that is there
// already (a file, a folder, a link, even a broken one) counts as given: a
// batch never replaces what the folder held, it takes the next free number.
std::vector<std::string> BatchPdfNames(const std::vector<std::string>& paths,
                                       const std::string& folder);

}  // namespace lumbra
