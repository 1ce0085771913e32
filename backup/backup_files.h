#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

// The file work of backup and restore: whole files read and written as they
// are, with their time of change, and the walk of a folder's tree.

namespace lumbra {

// Reads the whole regular file (of any size); 0 with the reason in error.
int ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// Writes a new file at path (its folders made as needed) holding bytes, with
// the time of change mtime (nanoseconds since the epoch). A file of that
// name must not exist. 0 with the reason in error.
int WriteNewFile(const std::string& path, const std::string& bytes, int64_t nMtimeNs,
                 std::string& error);

int64_t MtimeNs(const struct stat& status);

// Every entry below folder that is no folder, by its path relative to folder
// ("/" between the levels) and its status (of the file a link leads to, or
// of the link itself when it leads nowhere). Folders that are symbolic links
// are followed (a mode folder on another disk), up to a depth that no loop
// passes. Returns 0 with the reason in error when a folder cannot be read.
using TreeVisitor = std::function<bool(const std::string& relative, const struct stat& status)>;
int WalkTree(const std::string& folder, const TreeVisitor& visit, std::string& error);

// Whether folder is missing or empty.
bool FolderIsEmpty(const std::string& folder);

// Flushes every file below folder and every folder's entries to disk: only
// these, not the whole file system, whose other writers do not wait for them.
void SyncTree(const std::string& folder);
void SyncFolder(const std::string& folder);

}  // namespace lumbra
