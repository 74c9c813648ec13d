#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, ending in "/".
    const std::string& Path() const { return FPath; }
    // Writes a file in the folder (name relative to it) and returns its path.
    std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    std::string Write(const std::string& name, const std::string& text) const;
    // Makes a sub-folder and returns its path (ending in "/").
    std::string MakeFolder(const std::string& name) const;

private:
    std::string FPath;
};

using Bytes = std::vector<std::uint8_t>;  // as in the encoders

// Reads a whole file (for comparing outputs).
Bytes ReadFileBytes(const std::string& path);

// The names of the entries in a folder, sorted.
std::vector<std::string> FileNames(const std::string& folder);
