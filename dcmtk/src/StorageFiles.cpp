#include "StorageFiles.h"

#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcwcache.h>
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

// Creates a new file of a fresh name beside path, with the permissions an ordinary
// new file gets (unlike mkstemp's 0600), and opens it for writing; the name, or empty
// when none could be made.
OFString createTemporaryBeside(const OFString& path, FILE*& out)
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
            out = ::fdopen(fd, "wb");
            if (out != nullptr) return candidate;
            ::close(fd);
            OFStandard::deleteFile(candidate);
            return OFString();
        }
        if (errno != EEXIST) break;
    }
    return OFString();
}

OFCondition systemError(int code, const char* what, const OFString& path)
{
    char error[256];
    return OFCondition(storageModule, code, OF_error,
                       (OFString(what) + path + ": " + OFStandard::strerror(errno, error, sizeof error))
                           .c_str());
}

// Writes the file format into out as DcmFileFormat::saveFile would, and flushes it
// here: the toolkit closes its files without looking at the result, so a write that
// failed only when the last buffer went out (a full disk) would pass for complete.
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
    if (cond.good() && (std::fflush(out) != 0 || std::ferror(out)))
        cond = systemError(3, "cannot write ", path);
    return cond;
}

}  // namespace

OFCondition saveFileAtomically(DcmFileFormat& file, const OFString& path, E_TransferSyntax xfer,
                               E_FileWriteMode writeMode)
{
    FILE* out = nullptr;
    const OFString temporary = createTemporaryBeside(path, out);
    if (temporary.empty()) return systemError(1, "cannot create a file beside ", path);
    if (xfer == EXS_Unknown) xfer = file.getDataset()->getOriginalXfer();
    OFCondition cond = writeWhole(file, out, path, xfer, writeMode);
    if (cond.good() && std::rename(temporary.c_str(), path.c_str()) != 0)
        cond = systemError(2, "cannot rename to ", path);
    if (cond.bad()) OFStandard::deleteFile(temporary);
    return cond;
}

}  // namespace ns
