#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oflist.h>
#include <dcmtk/ofstd/ofstring.h>

#include <string>

namespace ns {

// Requests may carry paths written with backslashes; the toolkit wants slashes.
std::string withForwardSlashes(std::string path);

// Whether path names a regular file (after links): only those are opened, since
// opening a named pipe waits for a writer.
bool isRegularFile(const OFString& path);

// Every regular file below folder, subfolders included, in directory order. Each
// folder and file is taken once, whatever links lead to it again.
OFList<OFString> listFilesRecursively(const OFString& folder);

}  // namespace ns
