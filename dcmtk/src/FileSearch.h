#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oflist.h>
#include <dcmtk/ofstd/ofstring.h>

#include <string>
#include <vector>

namespace ns {

// Requests may carry paths written with backslashes; the toolkit wants slashes.
std::string withForwardSlashes(std::string path);

// Whether path names a regular file (after links): only those are opened, since
// opening a named pipe waits for a writer.
bool isRegularFile(const OFString& path);

// Whether path names a folder (after links), readable or not.
bool isFolder(const OFString& path);

// What a folder listing found.
struct FolderListing {
    OFList<OFString> files;
    // "<path>: <system's reason>" for each folder or entry that could not be read.
    std::vector<std::string> unreadable;
};

// Every regular file below folder, subfolders included, in directory order; then the
// files and folders reached through symbolic links, each target once. A folder is
// never entered again below itself, so link loops end. The servers' temporary files
// are left out. Each folder that cannot be opened or read is logged and reported.
FolderListing listFilesRecursively(const OFString& folder);

// Empty when file can be opened for reading, else the system's reason.
std::string unreadableReason(const OFString& file);

}  // namespace ns
