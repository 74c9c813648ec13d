#pragma once
// Folder listing.

#include <string>
#include <vector>

enum class TSearchOption { soTopDirectoryOnly };

class TDirectory {
public:
    // Full paths (the folder as given, joined with each entry's name) of every
    // entry directly in the folder that is not itself a folder, hidden ones
    // included, in the order the operating system returns them. The pattern
    // "*.*" (or "*") takes every entry; it is the only pattern offered.
    // Throws Exception "<folder>: the specified path was not found" when the
    // folder does not exist; a relative folder is followed by its absolute
    // path in brackets, "../Images/ (/home/user/Desktop/../Images)".
    static std::vector<std::string> GetFiles(const std::string& path, const std::string& pattern,
                                             TSearchOption option);
};
