#include "Directory.h"

#include "Exceptions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsFolder(const std::string& fullPath, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_UNKNOWN && type != DT_LNK)
        return false;
    // A symbolic link counts as what it points to; a dangling one is a file
    // entry like any other (the existence test drops it later).
    struct stat st {};
    return ::stat(fullPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder as given and, for a relative one, where that is from the
// working directory, so that a user who started the program elsewhere sees
// where it looked: "../Images/ (/home/user/Desktop/../Images)".
std::string FolderNamed(const std::string& path)
{
    if (path.starts_with('/'))
        return path;
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path.empty() ? "." : path, error).string();
    if (error)
        return path;
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    return path + " (" + absolute + ")";
}

} // namespace

std::vector<std::string> TDirectory::GetFiles(const std::string& path, const std::string& pattern,
                                              TSearchOption /*option*/)
{
    if (pattern != "*.*" && pattern != "*")
        throw Exception("Unsupported listing pattern \"" + pattern + "\"");

    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.empty() ? "." : path.c_str()));
    if (!dir) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw Exception(FolderNamed(path) + ": the specified path was not found");
        throw Exception(FolderNamed(path) + ": cannot list the folder: " + std::strerror(error));
    }

    std::string prefix = path;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';

    std::vector<std::string> files;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw Exception(path + ": cannot list the folder: " + std::strerror(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string full = prefix + name;
        if (!IsFolder(full, entry->d_type))
            files.push_back(std::move(full));
    }
    return files;
}
