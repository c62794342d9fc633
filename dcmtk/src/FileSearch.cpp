#include "FileSearch.h"

#include <dcmtk/ofstd/ofstd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

namespace ns {

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::string realPath(const OFString& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? resolved : "";
}

// Whether folder is ancestor or the same as the (resolved) folder being listed.
bool holds(const std::string& folder, const std::string& listed)
{
    if (folder == "/" || folder == listed) return true;
    return listed.compare(0, folder.size(), folder) == 0 && listed[folder.size()] == '/';
}

// Links are followed, except one that leads back to a folder holding it (a loop); a
// folder or file already met under another name is not taken again.
void listFolder(const OFString& folder, const std::string& realFolder, std::set<FileId>& seen,
                OFList<OFString>& files)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const OFString name = entry->d_name;
        if (name == "." || name == "..") continue;
        OFString path;
        OFStandard::combineDirAndFilename(path, folder, name, OFTrue);
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) continue;  // a dangling link among others
        const FileId id(info.st_dev, info.st_ino);
        if (S_ISDIR(info.st_mode)) {
            const std::string real = realPath(path);
            if (real.empty() || holds(real, realFolder) || !seen.insert(id).second) continue;
            listFolder(path, real, seen, files);
        } else if (S_ISREG(info.st_mode)) {
            // Pipes, sockets and devices are left out: opening one may block for good.
            if (seen.insert(id).second) files.push_back(path);
        }
    }
    ::closedir(dir);
}

}  // namespace

std::string withForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool isRegularFile(const OFString& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

OFList<OFString> listFilesRecursively(const OFString& folder)
{
    OFList<OFString> files;
    std::set<FileId> seen;
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return files;
    seen.insert(FileId(info.st_dev, info.st_ino));
    listFolder(folder, realPath(folder), seen, files);
    return files;
}

}  // namespace ns
