/*
 * Writes the manifest of a copy as text, reads it back and compares a copy on disk with it.
 * ManifestText and ParseManifest are each other's inverse and share the line forms above them.
 * CheckCopy reads the manifest, parses it, then walks the folder and looks in both directions:
 * files that are not listed and listed files that are not there. Problems are appended to the
 * caller's list and the work goes on where it can, so one run names as many as possible. Success
 * means that a call added none, whatever the list held before.
 */
#include "backup/backup_manifest.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "backup/backup_files.h"
#include "platform/sha256.h"

namespace lumbra {

namespace {

constexpr const char* kHeader = "# lumbra backup ";
constexpr const char* kEnd = "# end ";

// Lower case only, because CheckCopy compares digests as text.
bool IsDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A file's line as sha256sum writes it.
std::string FileLine(const ManifestFile& file) {
    // Escaping keeps an entry on one line, which ParseManifest's line-by-line reading needs. The
    // path a\b gives a line that starts with a backslash and ends in a\\b; a path with neither
    // character is written unchanged.
    bool bEscaped = file.m_Path.find_first_of("\\\n") != std::string::npos;
    std::string path;
    for (char c : file.m_Path) {
        path += c == '\\'   ? std::string("\\\\")
                : c == '\n' ? std::string("\\n")
                            : std::string(1, c);
    }
    return (bEscaped ? "\\" : "") + file.m_Sha256 + "  " + path + "\n";
}

// The path of a file's line; false when it is no such line.
bool ParseFileLine(const std::string& line, ManifestFile& file) {
    bool bEscaped = !line.empty() && line[0] == '\\';
    std::string rest = line.substr(bEscaped ? 1 : 0);
    // 64 digits, two spaces and at least one character of path make 67. The size is tested first,
    // as compare throws when its start lies past the end.
    if (rest.size() < 67 || rest.compare(64, 2, "  ") != 0 || !IsDigest(rest.substr(0, 64))) {
        return false;
    }
    file.m_Sha256 = rest.substr(0, 64);
    file.m_Path.clear();
    for (size_t i = 66; i < rest.size(); ++i) {
        // Only a line with the leading backslash is unescaped: an n after a backslash becomes a
        // line break, another character stands for itself. In other lines a backslash is part of
        // the name.
        if (bEscaped && rest[i] == '\\' && i + 1 < rest.size()) {
            ++i;
            file.m_Path += rest[i] == 'n' ? '\n' : rest[i];
        } else {
            file.m_Path += rest[i];
        }
    }
    return !file.m_Path.empty();
}

}  // namespace

// The digest covers the text up to the end line, not that line itself. Archive and engine are
// written unescaped, so they must hold no line break.
std::string ManifestText(const BackupManifest& manifest) {
    std::string text = kHeader + std::to_string(kBackupFormat) + "\n";
    text += "# archive " + manifest.m_Archive + "\n";
    text += "# engine " + manifest.m_Engine + "\n";
    text += "# schema " + std::to_string(manifest.m_nSchema) + "\n";
    for (const ManifestFile& file : manifest.m_Files) {
        text += FileLine(file);
    }
    return text + kEnd + std::to_string(manifest.m_Files.size()) + " " + Sha256Hex(text) + "\n";
}

int ParseManifest(const std::string& text, BackupManifest& manifest,
                  std::vector<std::string>& problems) {
    const size_t nBefore = problems.size();
    manifest = {};
    // The end line is the last line, whole.
    const size_t nLastBreak =
        text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    // The search for the break skips the final one: in "a\nb\n" it starts at index 2, finds the
    // break at 1, and the last line begins at 2. A text of one line begins at 0.
    const size_t nEndAt = nLastBreak == std::string::npos ? 0 : nLastBreak + 1;
    if (text.empty() || text.back() != '\n' ||
        text.compare(nEndAt, std::string(kEnd).size(), kEnd) != 0) {
        problems.push_back(std::string(kManifestName) + ": incomplete (no end line)");
        return 0;
    }
    std::istringstream end(text.substr(nEndAt + std::string(kEnd).size()));
    size_t nCount = 0;
    std::string digest;
    end >> nCount >> digest;
    const std::string body = text.substr(0, nEndAt);
    // A wrong digest is noted but parsing goes on, so CheckCopy can still compare the files that
    // are listed. An end line without a digest leaves it empty and fails here too.
    if (digest != Sha256Hex(body)) {
        problems.push_back(std::string(kManifestName) +
                           ": edited (its end line does not match the lines above)");
    }
    // The line break belongs to the prefix, or format 1 would also accept a header of format 10.
    if (body.rfind(kHeader + std::to_string(kBackupFormat) + "\n", 0) != 0) {
        problems.push_back(std::string(kManifestName) + ": not a backup manifest of format " +
                           std::to_string(kBackupFormat));
        return 0;
    }
    std::istringstream lines(body);
    std::string line;
    int nLine = 0;
    while (std::getline(lines, line)) {
        ++nLine;
        ManifestFile file;
        // The named remarks must be tested before the general "# " case, which would swallow them.
        // The header line falls into that case too.
        if (line.rfind("# archive ", 0) == 0) {
            manifest.m_Archive = line.substr(10);
        } else if (line.rfind("# engine ", 0) == 0) {
            manifest.m_Engine = line.substr(9);
        } else if (line.rfind("# schema ", 0) == 0) {
            manifest.m_nSchema = std::atoi(line.c_str() + 9);
        } else if (line.rfind("# ", 0) == 0) {
            // a remark of a later program
        } else if (ParseFileLine(line, file)) {
            manifest.m_Files.push_back(std::move(file));
        } else {
            problems.push_back(std::string(kManifestName) + ": line " + std::to_string(nLine) +
                               " is no entry");
        }
    }
    // The count stands in the end line, outside the digest, so it needs a comparison of its own.
    if (nCount != manifest.m_Files.size()) {
        problems.push_back(std::string(kManifestName) + ": names " +
                           std::to_string(manifest.m_Files.size()) + " files, its end line " +
                           std::to_string(nCount));
    }
    return problems.size() == nBefore ? 1 : 0;
}

int CheckCopy(const std::string& folder, BackupManifest& manifest,
              std::vector<std::string>& problems) {
    const size_t nBefore = problems.size();
    std::string text;
    std::string error;
    if (!ReadFileBytes(folder + "/" + kManifestName, text, error)) {
        problems.push_back(std::string(kManifestName) +
                           ": missing: the copy is incomplete or no backup (" + error + ")");
        return 0;
    }
    // The result can be ignored because whatever is wrong lands in problems, which decides the
    // return value. Without a valid end line the list stays empty, and the files found are
    // reported as not in the manifest.
    ParseManifest(text, manifest, problems);
    std::map<std::string, std::string> listed;
    for (const ManifestFile& file : manifest.m_Files) {
        listed.emplace(file.m_Path, file.m_Sha256);
    }
    std::map<std::string, bool> seen;
    if (!WalkTree(
            folder,
            [&](const std::string& relative, const struct stat& status) {
                // The manifest does not list itself. Only the one at the top is passed over;
                // sub/MANIFEST is checked like other files.
                if (relative == kManifestName) {
                    return true;
                }
                auto found = listed.find(relative);
                if (found == listed.end()) {
                    problems.push_back(relative + ": not in the manifest");
                    return true;
                }
                // Marked before reading, so that an unreadable file is not reported as missing as
                // well.
                seen[relative] = true;
                std::string bytes;
                std::string why;
                if (!S_ISREG(status.st_mode) ||
                    !ReadFileBytes(folder + "/" + relative, bytes, why)) {
                    problems.push_back(relative + ": cannot be read" +
                                       (why.empty() ? std::string() : " (" + why + ")"));
                } else if (Sha256Hex(bytes) != found->second) {
                    problems.push_back(relative + ": changed (its SHA-256 is not the manifest's)");
                }
                return true;
            },
            error)) {
        problems.push_back(error);
    }
    for (const auto& [path, digest] : listed) {
        if (!seen.count(path)) {
            problems.push_back(path + ": missing");
        }
    }
    return problems.size() == nBefore ? 1 : 0;
}

}  // namespace lumbra
