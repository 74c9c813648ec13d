/*
 * Gives a test a private folder and helpers to fill it and read results back. The constructor
 * stores the path with a closing slash, so the other methods join names by plain concatenation.
 * Failures to make, write or read are thrown and so end the test, while the destructor drops its
 * errors.
 */
#include "TempDir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "seethrough-test-XXXXXX").string();
    // mkdtemp fills in the X's within the string itself, so the pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    FPath = pattern + "/";
}

TempDir::~TempDir()
{
    // The error_code overloads keep the clean-up from throwing, which in a destructor would end
    // the process.
    std::error_code ignored;
    // Make everything removable again (tests take permissions away).
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                     ignored);
    std::filesystem::remove_all(FPath, ignored);
}

std::string TempDir::Write(const std::string& name, std::span<const std::uint8_t> bytes) const
{
    const std::string path = FPath + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too: it sets the stream's fail state, and the write then does
    // nothing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TempDir::Write(const std::string& name, const std::string& text) const
{
    return Write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string TempDir::MakeFolder(const std::string& name) const
{
    const std::string path = FPath + name;
    if (::mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + path);
    return path + "/";
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}
