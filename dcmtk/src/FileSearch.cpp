#include "FileSearch.h"

#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include "StorageFiles.h"

namespace ns {

namespace {

using FileId = std::pair<dev_t, ino_t>;

FileId idOf(const struct stat& info)
{
    return FileId(info.st_dev, info.st_ino);
}

std::string systemReason(int error)
{
    char text[256];
    return OFStandard::strerror(error, text, sizeof text);
}

struct Entry {
    OFString name;
    unsigned char type;  // d_type: DT_UNKNOWN on file systems that do not tell
};

// One folder of the chain being walked: held open, so that its subfolders are opened
// relative to it (no path resolution, however deep).
struct OpenFolder {
    int fd;
    OFString path;
    FileId id;
    std::vector<Entry> entries;
    size_t next = 0;
};

// A symbolic link met in the walk, with what it leads to.
struct Link {
    OFString path;
    struct stat target;
};

// Folders are entered through directory entries first; what links lead to comes
// after, and only when not met yet, so that a file and a link to it give one entry.
// Files reached by entries of the folder are all listed: an inode seen before may be
// a new file. Below a link, each file is listed once, whichever link leads to it first.
class Walk {
public:
    explicit Walk(FolderListing& listing) : listing_(listing) {}

    void run(const OFString& root)
    {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return unreadable(root, errno);
        struct stat info;
        if (::fstat(fd, &info) != 0) {
            unreadable(root, errno);
            ::close(fd);
            return;
        }
        markFoldersHolding(fd, idOf(info));
        walkFrom(fd, root, info, false);
        while (!links_.empty()) {
            const Link link = links_.front();
            links_.pop_front();
            follow(link);
        }
    }

private:
    void unreadable(const OFString& path, int error)
    {
        const std::string text = std::string(path.c_str()) + ": " + systemReason(error);
        DCMNET_ERROR("cannot read: " << text);
        listing_.unreadable.push_back(text);
    }

    // A link to a folder that holds the listed one would list it again.
    void markFoldersHolding(int fd, FileId id)
    {
        walked_.insert(id);
        for (int child = ::dup(fd);;) {
            const int parent = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(child);
            struct stat info;
            if (parent < 0) return;
            if (::fstat(parent, &info) != 0 || !walked_.insert(idOf(info)).second) {
                ::close(parent);  // the file system's root is its own parent
                return;
            }
            child = parent;
        }
    }

    // Read whole and closed at once: a stream per folder of a deep chain costs much memory.
    void readEntries(OpenFolder& folder)
    {
        const int fd = ::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            unreadable(folder.path, errno);
            if (fd >= 0) ::close(fd);
            return;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                folder.entries.push_back(Entry{entry->d_name, entry->d_type});
            errno = 0;
        }
        const int error = errno;
        ::closedir(dir);
        if (error != 0) unreadable(folder.path, error);
    }

    // Walks the folder open as fd (taken over) depth first, without recursion.
    void walkFrom(int fd, const OFString& path, const struct stat& info, bool reachedByLink)
    {
        std::vector<OpenFolder> chain;
        enter(chain, fd, path, info);
        while (!chain.empty()) {
            OpenFolder& folder = chain.back();
            if (folder.next == folder.entries.size()) {
                inChain_.erase(folder.id);
                ::close(folder.fd);
                chain.pop_back();
                continue;
            }
            // Copies: visiting may add to the chain, which moves its elements.
            const Entry entry = folder.entries[folder.next++];
            const int parentFd = folder.fd;
            OFString childPath;
            OFStandard::combineDirAndFilename(childPath, folder.path, entry.name, OFTrue);
            visit(chain, parentFd, entry, childPath, reachedByLink);
        }
    }

    // A folder that cannot be read is reported and left with no entries.
    void enter(std::vector<OpenFolder>& chain, int fd, const OFString& path, const struct stat& info)
    {
        const FileId id = idOf(info);
        walked_.insert(id);
        inChain_.insert(id);
        chain.push_back(OpenFolder{fd, path, id, {}});
        readEntries(chain.back());
    }

    void visit(std::vector<OpenFolder>& chain, int parentFd, const Entry& entry,
               const OFString& path, bool reachedByLink)
    {
        bool isLink = entry.type == DT_LNK;
        struct stat info;
        if (entry.type == DT_UNKNOWN) {
            if (::fstatat(parentFd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) unreadable(path, errno);
                return;
            }
            isLink = S_ISLNK(info.st_mode);
        }
        if (::fstatat(parentFd, entry.name.c_str(), &info, 0) != 0) {
            // A dangling or looping link is no file; an entry removed meanwhile is gone.
            if (!isLink && errno != ENOENT) unreadable(path, errno);
            return;
        }
        if (S_ISREG(info.st_mode) && isTemporaryFileName(entry.name)) return;
        if (isLink) {
            if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) links_.push_back(Link{path, info});
            return;
        }
        if (S_ISREG(info.st_mode)) {
            // Below a link, a file met before (through another link) is the same target.
            if (listedFiles_.insert(idOf(info)).second || !reachedByLink) listing_.files.push_back(path);
        } else if (S_ISDIR(info.st_mode)) {
            const int fd = ::openat(parentFd, entry.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return unreadable(path, errno);
            // A folder mounted below itself would loop; below a link, one met before
            // would be listed twice.
            if (::fstat(fd, &info) != 0 || inChain_.count(idOf(info)) ||
                (reachedByLink && walked_.count(idOf(info)))) {
                ::close(fd);
                return;
            }
            enter(chain, fd, path, info);
        }
        // Pipes, sockets and devices are left out: opening one may block for good.
    }

    void follow(const Link& link)
    {
        const FileId id = idOf(link.target);
        if (S_ISREG(link.target.st_mode)) {
            if (listedFiles_.insert(id).second) listing_.files.push_back(link.path);
            return;
        }
        if (walked_.count(id)) return;
        const int fd = ::open(link.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return unreadable(link.path, errno);
        struct stat info;
        if (::fstat(fd, &info) != 0 || walked_.count(idOf(info))) {
            ::close(fd);
            return;
        }
        walkFrom(fd, link.path, info, true);
    }

    FolderListing& listing_;
    std::set<FileId> inChain_;      // the folders above the entry being visited
    std::set<FileId> walked_;       // every folder entered, and those holding the root
    std::set<FileId> listedFiles_;  // checked below links only: the folder's own entries are all listed
    std::deque<Link> links_;
};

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

bool isFolder(const OFString& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FolderListing listFilesRecursively(const OFString& folder)
{
    FolderListing listing;
    Walk(listing).run(folder);
    return listing;
}

std::string unreadableReason(const OFString& file)
{
    // Non-blocking: a pipe put in place of a listed file does not hold the job.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return systemReason(errno);
    ::close(fd);
    return "";
}

}  // namespace ns
