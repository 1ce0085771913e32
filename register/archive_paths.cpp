#include "register/archive_paths.h"

#include <filesystem>

#include "documents/protocol_markers.h"
#include "platform/real_path.h"
#include "platform/text.h"
#include "register/protocol_register.h"

namespace lumbra {

namespace {

// The rest of path below folder ("" for none).
bool Below(const std::string& folder, const std::string& path, std::string& rest) {
    std::string prefix = folder + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    rest = path.substr(prefix.size());
    return true;
}

}  // namespace

std::string AbsoluteRoot(const std::string& root) {
    std::string real = RealPath(root.empty() ? "/" : root);
    if (!real.empty()) {
        return real == "/" ? std::string() : real;
    }
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(root, ignored).lexically_normal().string();
    while (!absolute.empty() && absolute.back() == '/') {
        absolute.pop_back();
    }
    return absolute;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (text_detail::DecodeUtf8(text, i) == 0xFFFFFFFFu) {
            return false;
        }
    }
    return true;
}

int RelativeToRoot(const std::string& root, const std::string& path, std::string& relative) {
    std::string real = RealPath(path);
    if (real.empty()) {
        return 0;  // no such file
    }
    // The archive is its folder tree as the walk sees it: a mode folder may
    // lead to another disk, and a protocol in a day folder may be a link. So
    // the path as given counts first, below the root as set or as it really
    // is; then the file's real path, below the real root or below the real
    // folder that a mode folder leads to.
    std::error_code ignored;
    std::string lexical = std::filesystem::absolute(path, ignored).lexically_normal().string();
    std::string realRoot = AbsoluteRoot(root);
    std::string givenRoot =
        std::filesystem::absolute(root.empty() ? "/" : root, ignored).lexically_normal().string();
    while (givenRoot.size() > 1 && givenRoot.back() == '/') {
        givenRoot.pop_back();
    }
    if (Below(givenRoot, lexical, relative) || Below(realRoot, lexical, relative) ||
        Below(realRoot, real, relative)) {
        return 1;
    }
    for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
        std::string modeFolder = RealPath(realRoot + "/" + pMode);
        std::string rest;
        if (!modeFolder.empty() && Below(modeFolder, real, rest)) {
            relative = std::string(pMode) + "/" + rest;
            return 1;
        }
    }
    return 0;
}

}  // namespace lumbra
