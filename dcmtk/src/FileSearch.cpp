#include "FileSearch.h"

#include <dcmtk/ofstd/ofstd.h>

#include <algorithm>

namespace ns {

std::string withForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

OFList<OFString> listFilesRecursively(const OFString& folder)
{
    OFList<OFString> files;
    OFStandard::searchDirectoryRecursively(folder, files, "", "", OFTrue);
    return files;
}

}  // namespace ns
