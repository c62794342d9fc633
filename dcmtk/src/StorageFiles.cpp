#include "StorageFiles.h"

#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcwcache.h>
#include <dcmtk/ofstd/ofstd.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace ns {

bool isValidUid(const std::string& uid)
{
    if (uid.empty() || uid.size() > 64) return false;
    bool componentEmpty = true;
    for (char c : uid) {
        if (c == '.') {
            if (componentEmpty) return false;
            componentEmpty = true;
        } else if (c >= '0' && c <= '9') {
            componentEmpty = false;
        } else {
            return false;
        }
    }
    return !componentEmpty;
}

bool isTemporaryFileName(const OFString& filename)
{
    // "." + at least one character + "." + 16 hex digits + ".tmp"
    const size_t suffixLength = 1 + 16 + 4;
    if (filename.size() < 2 + suffixLength || filename[0] != '.') return false;
    const size_t dot = filename.size() - suffixLength;
    if (filename[dot] != '.' || filename.compare(filename.size() - 4, 4, ".tmp") != 0) return false;
    for (size_t i = dot + 1; i < dot + 17; ++i) {
        const char c = filename[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

namespace {

// Module number of the conditions made here; only their texts are ever looked at.
const unsigned short storageModule = 1024;

OFCondition systemError(int code, const char* what, const OFString& path, int error = errno)
{
    char text[256];
    return OFCondition(storageModule, code, OF_error,
                       (OFString(what) + path + ": " + OFStandard::strerror(error, text, sizeof text))
                           .c_str());
}

OFString folderOf(const OFString& path)
{
    OFString folder;
    OFStandard::getDirNameFromPath(folder, path, OFFalse);
    if (!folder.empty()) return folder;
    return !path.empty() && path[0] == '/' ? "/" : ".";
}

// Flushes the entries of folder to the disk: 0, or the error. A file system that
// cannot sync folders says so with EINVAL and is taken at its word.
int syncFolder(const OFString& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// Calls make (which creates a file under the name it gets and answers 0 or an errno)
// with fresh temporary names beside path until one is free; the name made, or empty
// with error set.
template <typename Make>
OFString makeTemporaryBeside(const OFString& path, Make make, int& error)
{
    OFString folder, name;
    OFStandard::getDirNameFromPath(folder, path, OFFalse);
    OFStandard::getFilenameFromPath(name, path, OFFalse);
    thread_local std::mt19937_64 random{std::random_device{}()};
    error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        OFString candidate;
        OFStandard::combineDirAndFilename(candidate, folder, "." + name + suffix, OFTrue);
        error = make(candidate);
        if (error == 0) return candidate;
    }
    return OFString();
}

// Creates a new file of a fresh name beside path, with the permissions an ordinary
// new file gets (unlike mkstemp's 0600), and opens it for writing; the name, or empty
// when none could be made.
OFString createTemporaryBeside(const OFString& path, FILE*& out)
{
    int fd = -1;
    int error = 0;
    const OFString temporary = makeTemporaryBeside(
        path,
        [&fd](const OFString& name) {
            fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            return fd >= 0 ? 0 : errno;
        },
        error);
    if (temporary.empty()) {
        errno = error;
        return temporary;
    }
    out = ::fdopen(fd, "wb");
    if (out != nullptr) return temporary;
    ::close(fd);
    OFStandard::deleteFile(temporary);
    return OFString();
}

// Writes the file format into out as DcmFileFormat::saveFile would, and flushes it
// here down to the disk: the toolkit closes its files without looking at the result,
// so a write that failed only when the last buffer went out (a full disk) would pass
// for complete.
OFCondition writeWhole(DcmFileFormat& file, FILE* out, const OFString& path,
                       E_TransferSyntax xfer, E_FileWriteMode writeMode)
{
    DcmOutputFileStream stream(out);  // closes out when it goes away
    DcmWriteCache cache;
    file.transferInit();
    OFCondition cond = file.write(stream, xfer, EET_ExplicitLength, &cache, EGL_recalcGL,
                                  EPD_withoutPadding, 0, 0, 0, writeMode);
    file.transferEnd();
    if (cond.good()) stream.flush();
    if (cond.good() && !stream.isFlushed()) cond = EC_StreamNotifyClient;
    if (cond.good() && (std::fflush(out) != 0 || std::ferror(out) || ::fsync(::fileno(out)) != 0))
        cond = systemError(3, "cannot write ", path);
    return cond;
}

}  // namespace

OFCondition ensureFolder(const OFString& folder, const OFString& root)
{
    if (OFStandard::dirExists(folder)) return EC_Normal;
    // Each missing level becomes an entry of its parent.
    std::vector<OFString> changed;
    for (OFString level = folder; !OFStandard::dirExists(level);) {
        const OFString parent = folderOf(level);
        if (parent == level) break;
        changed.push_back(parent);
        level = parent;
    }
    const OFCondition cond = OFStandard::createDirectory(folder, root);
    // mkdir fails with EEXIST when a concurrent writer won the race.
    if (cond.bad() && !OFStandard::dirExists(folder)) return cond;
    for (const OFString& parent : changed) {
        if (const int error = syncFolder(parent))
            return systemError(4, "cannot sync the folder ", parent, error);
    }
    return EC_Normal;
}

size_t removeTemporaryFiles(const OFString& folder)
{
    size_t removed = 0;
    DIR* top = ::opendir(folder.c_str());
    if (top == nullptr) return removed;
    while (const dirent* entry = ::readdir(top)) {
        if (!isValidUid(entry->d_name)) continue;
        // Links and anything else that is no folder fail here.
        const int fd = ::openat(::dirfd(top), entry->d_name,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* study = ::fdopendir(fd);
        if (study == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* file = ::readdir(study)) {
            struct stat status;
            if (isTemporaryFileName(file->d_name) &&
                ::fstatat(fd, file->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode) && ::unlinkat(fd, file->d_name, 0) == 0)
                ++removed;
        }
        ::closedir(study);
    }
    ::closedir(top);
    return removed;
}

OFCondition saveFileAtomically(DcmFileFormat& file, const OFString& path, E_TransferSyntax xfer,
                               E_FileWriteMode writeMode, PlacedFile* placed)
{
    FILE* out = nullptr;
    const OFString temporary = createTemporaryBeside(path, out);
    if (temporary.empty()) return systemError(1, "cannot create a file beside ", path);
    if (xfer == EXS_Unknown) xfer = file.getDataset()->getOriginalXfer();
    OFCondition cond = writeWhole(file, out, path, xfer, writeMode);
    PlacedFile own;
    PlacedFile& placement = placed != nullptr ? *placed : own;
    if (cond.good()) cond = placement.place(temporary, path);
    if (cond.bad()) {
        OFStandard::deleteFile(temporary);
        return cond;
    }
    own.keep();
    return cond;
}

PlacedFile::~PlacedFile()
{
    takeBack();
}

OFCondition PlacedFile::place(const OFString& temporary, const OFString& path)
{
    // The earlier file gets a second name; where the file system has no hard links, a
    // regular file is renamed aside instead, and path is missing for a moment.
    int error = 0;
    bool renamedAside = false;
    OFString earlier = makeTemporaryBeside(
        path,
        [&path](const OFString& name) {
            return ::link(path.c_str(), name.c_str()) == 0 ? 0 : errno;
        },
        error);
    struct stat status;
    if ((error == EPERM || error == EOPNOTSUPP || error == ENOSYS) &&
        ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        renamedAside = true;
        earlier = makeTemporaryBeside(
            path,
            [&path](const OFString& name) {
                return ::rename(path.c_str(), name.c_str()) == 0 ? 0 : errno;
            },
            error);
    }
    if (error == ENOENT) {
        earlier.clear();
    } else if (error != 0) {
        return systemError(5, "cannot keep the earlier file ", path, error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const OFCondition cond = systemError(2, "cannot rename to ", path);
        if (renamedAside && !earlier.empty()) std::rename(earlier.c_str(), path.c_str());
        else if (!earlier.empty()) OFStandard::deleteFile(earlier);
        return cond;
    }
    path_ = path;
    earlier_ = earlier;
    pending_ = true;
    if (const int failed = syncFolder(folderOf(path))) {
        const OFCondition cond = systemError(6, "cannot sync the folder of ", path, failed);
        takeBack();
        return cond;
    }
    return EC_Normal;
}

void PlacedFile::keep()
{
    if (pending_ && !earlier_.empty()) OFStandard::deleteFile(earlier_);
    pending_ = false;
}

OFCondition PlacedFile::takeBack()
{
    if (!pending_) return EC_Normal;
    pending_ = false;
    const bool failed = earlier_.empty() ? ::unlink(path_.c_str()) != 0
                                         : std::rename(earlier_.c_str(), path_.c_str()) != 0;
    if (failed) return systemError(7, "cannot take back ", path_);
    if (const int error = syncFolder(folderOf(path_)))
        return systemError(6, "cannot sync the folder of ", path_, error);
    return EC_Normal;
}

namespace {

// The paths whose lock is held; a path leaves the set when its holder lets go.
struct LockedPaths {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> held;
};

LockedPaths& lockedPaths()
{
    static LockedPaths paths;
    return paths;
}

}  // namespace

PathLock::PathLock(const OFString& path, StopSignal& stop) : path_(path.c_str())
{
    LockedPaths& paths = lockedPaths();
    // Registered before the paths' lock is taken: a raise takes it to wake the waiters.
    const StopSignal::Listener wake(stop, [&paths] {
        std::lock_guard<std::mutex> lock(paths.mutex);
        paths.released.notify_all();
    });
    std::unique_lock<std::mutex> lock(paths.mutex);
    const auto free = [&] { return paths.held.count(path_) == 0; };
    paths.released.wait(lock, [&] { return free() || stop.raised(); });
    held_ = free();
    if (held_) paths.held.insert(path_);
}

PathLock::~PathLock()
{
    if (!held_) return;
    LockedPaths& paths = lockedPaths();
    std::lock_guard<std::mutex> lock(paths.mutex);
    paths.held.erase(path_);
    paths.released.notify_all();
}

}  // namespace ns
