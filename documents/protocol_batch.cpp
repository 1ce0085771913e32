/*
 * Joins stored protocols into one printable document, or gives each one a PDF name of its own.
 * Joining cuts every document at its body tags through Split and keeps only the first one's head.
 * Both naming overloads run through Named and differ only in the test for names that are already
 * there.
 */
#include "documents/protocol_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

namespace lumbra {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), Lower);
    return text;
}

// A protocol's head up to the end of its body tag, and its body's content.
struct Parts {
    std::string m_Head;
    std::string m_Body;
};

Parts Split(const std::string& document) {
    // Tags are searched in a lowered copy, so "<Body" is found too; lowering changes no length, so
    // the offsets fit document itself.
    const std::string lower = Lowered(document);
    const size_t nBody = lower.find("<body");
    const size_t nOpened = nBody == std::string::npos ? nBody : lower.find('>', nBody);
    if (nOpened == std::string::npos) {
        return {std::string(), document};
    }
    // The last closing tag ends the body; with none after the opening tag, the body runs to the
    // end of the document.
    size_t nClosed = lower.rfind("</body");
    if (nClosed == std::string::npos || nClosed < nOpened) {
        nClosed = document.size();
    }
    return {document.substr(0, nOpened + 1), document.substr(nOpened + 1, nClosed - nOpened - 1)};
}

// The PDF names of paths, each stem's ".pdf" or the first of " (2)", " (3)"
// and so on that neither an earlier path took nor taken says is there.
std::vector<std::string> Named(const std::vector<std::string>& paths,
                               const std::function<bool(const std::string&)>& taken) {
    std::vector<std::string> names;
    std::set<std::string> given;
    for (const std::string& path : paths) {
        const size_t nSlash = path.find_last_of('/');
        std::string stem = nSlash == std::string::npos ? path : path.substr(nSlash + 1);
        // A dot at the very start belongs to the name and is no extension: ".htm" becomes
        // ".htm.pdf".
        if (const size_t nDot = stem.find_last_of('.'); nDot != std::string::npos && nDot > 0) {
            stem.erase(nDot);
        }
        std::string name = stem + ".pdf";
        // Numbering starts over for each path: "a/x.htm", "b/x.htm" and "c/x.htm" give "x.pdf", "x
        // (2).pdf" and "x (3).pdf".
        for (int n = 2; given.count(name) != 0 || taken(name); ++n) {
            name = stem + " (" + std::to_string(n) + ").pdf";
        }
        given.insert(name);
        names.push_back(name);
    }
    return names;
}

}  // namespace

std::string JoinProtocols(const std::vector<std::string>& documents) {
    std::string joined;
    for (size_t i = 0; i < documents.size(); ++i) {
        Parts parts = Split(documents[i]);
        if (i == 0) {
            joined = parts.m_Head.empty() ? "<HTML><BODY>" : parts.m_Head;
            joined += parts.m_Body;
            continue;
        }
        joined += "\r\n<DIV style=\"break-before: page; page-break-before: always\">";
        joined += parts.m_Body;
        joined += "</DIV>";
    }
    joined += "\r\n</BODY>\r\n</HTML>";
    return joined;
}

std::vector<std::string> BatchPdfNames(const std::vector<std::string>& paths) {
    return Named(paths, [](const std::string&) { return false; });
}

std::vector<std::string> BatchPdfNames(const std::vector<std::string>& paths,
                                       const std::string& folder) {
    return Named(paths, [&folder](const std::string& name) {
        struct stat st {};
        // lstat looks at the link itself and not at its target, so a link whose target is gone is
        // still found.
        return lstat((folder + "/" + name).c_str(), &st) == 0;
    });
}

}  // namespace lumbra
