#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oflist.h>
#include <dcmtk/ofstd/ofstring.h>

#include <string>

namespace ns {

// Requests may carry paths written with backslashes; the toolkit wants slashes.
std::string withForwardSlashes(std::string path);

// Every file below folder, subfolders included, in the toolkit's search order.
OFList<OFString> listFilesRecursively(const OFString& folder);

}  // namespace ns
