#include "StorageFiles.h"

#include <dcmtk/ofstd/ofstd.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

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

OFCondition ensureFolder(const OFString& folder, const OFString& root)
{
    if (OFStandard::dirExists(folder)) return EC_Normal;
    const OFCondition cond = OFStandard::createDirectory(folder, root);
    // mkdir fails with EEXIST when a concurrent writer won the race.
    if (cond.bad() && OFStandard::dirExists(folder)) return EC_Normal;
    return cond;
}

namespace {

// Module number of the conditions made here; only their texts are ever looked at.
const unsigned short storageModule = 1024;

// Creates an empty file of a fresh name beside path, with the permissions an ordinary
// new file gets (unlike mkstemp's 0600); the name, or empty when none could be made.
OFString createTemporaryBeside(const OFString& path)
{
    OFString folder, name;
    OFStandard::getDirNameFromPath(folder, path, OFFalse);
    OFStandard::getFilenameFromPath(name, path, OFFalse);
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        OFString candidate;
        OFStandard::combineDirAndFilename(candidate, folder, "." + name + suffix, OFTrue);
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) break;
    }
    return OFString();
}

}  // namespace

OFCondition saveFileAtomically(DcmFileFormat& file, const OFString& path, E_TransferSyntax xfer,
                               E_FileWriteMode writeMode)
{
    const OFString temporary = createTemporaryBeside(path);
    if (temporary.empty()) {
        char error[256];
        return OFCondition(storageModule, 1, OF_error,
                               (OFString("cannot create a file beside ") + path + ": " +
                                OFStandard::strerror(errno, error, sizeof error))
                                   .c_str());
    }
    OFCondition cond = file.saveFile(temporary, xfer, EET_ExplicitLength, EGL_recalcGL,
                                     EPD_withoutPadding, 0, 0, writeMode);
    if (cond.good() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        char error[256];
        cond = OFCondition(storageModule, 2, OF_error,
                               (OFString("cannot rename to ") + path + ": " +
                                OFStandard::strerror(errno, error, sizeof error))
                                   .c_str());
    }
    if (cond.bad()) OFStandard::deleteFile(temporary);
    return cond;
}

}  // namespace ns
