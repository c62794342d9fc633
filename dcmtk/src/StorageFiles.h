#pragma once

// How received instances land on disk: UIDs from peers become folder and file
// names only when they are valid UIDs, folders are shared by concurrent writers,
// and a file appears under its final name only once it is complete.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/ofstd/ofcond.h>
#include <dcmtk/ofstd/ofstring.h>

#include <string>

namespace ns {

// Digits and dots, at most 64 characters, no empty component: such a text is safe
// as a folder or file name.
bool isValidUid(const std::string& uid);

// Creates folder (and its missing parents below root) unless it exists; a folder that
// another writer created a moment earlier counts as success.
OFCondition ensureFolder(const OFString& folder, const OFString& root);

// True for the names saveFileAtomically gives its temporary files
// (".<final name>.<16 hex digits>.tmp"): listings skip them, servers clear them.
bool isTemporaryFileName(const OFString& filename);

// Writes the file format to a new temporary file beside path and renames it to
// path once complete: a failed write leaves neither a truncated file nor a damaged
// earlier copy under path. writeMode decides how the meta header is brought up to date.
OFCondition saveFileAtomically(DcmFileFormat& file, const OFString& path, E_TransferSyntax xfer,
                               E_FileWriteMode writeMode = EWM_fileformat);

}  // namespace ns
