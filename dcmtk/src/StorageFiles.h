#pragma once

// How received instances land on disk: UIDs from peers become folder and file
// names only when they are valid UIDs, folders are shared by concurrent writers,
// and a file appears under its final name only once it is complete and synced to
// the disk, together with the folder entries that lead to it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/ofstd/ofcond.h>
#include <dcmtk/ofstd/ofstring.h>

#include <string>

#include "StopSignal.h"

namespace ns {

// Digits and dots, at most 64 characters, no empty component: such a text is safe
// as a folder or file name.
bool isValidUid(const std::string& uid);

// Creates folder (and its missing parents below root) unless it exists, and syncs the
// folders that gained an entry; a folder that another writer created a moment earlier
// counts as success.
OFCondition ensureFolder(const OFString& folder, const OFString& root);

// True for the names saveFileAtomically gives its temporary files
// (".<final name>.<16 hex digits>.tmp"): listings skip them, servers clear them.
bool isTemporaryFileName(const OFString& filename);

// Removes the regular files of temporary name that a process ending in the middle of
// a save leaves behind, in the subfolders of folder named by a UID, where both servers
// file instances; symbolic links are not followed. The number removed.
size_t removeTemporaryFiles(const OFString& folder);

class PlacedFile;

// Writes the file format to a new temporary file beside path, syncs it, renames it to
// path and syncs the folder: a failed save leaves neither a truncated file nor a
// damaged earlier copy under path. writeMode decides how the meta header is brought up
// to date. With placed, the save can still be taken back afterwards.
OFCondition saveFileAtomically(DcmFileFormat& file, const OFString& path, E_TransferSyntax xfer,
                               E_FileWriteMode writeMode = EWM_fileformat,
                               PlacedFile* placed = nullptr);

// A file that saveFileAtomically put in place, for a caller whose own step after the
// save may still fail: until kept, the earlier file of that name stays under a
// temporary name, and taking the save back restores it (or frees the name when there
// was none). Taken back when it goes away neither kept nor taken back.
class PlacedFile {
public:
    PlacedFile() = default;
    ~PlacedFile();
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;

    // Drops the earlier file.
    void keep();
    OFCondition takeBack();

private:
    friend OFCondition saveFileAtomically(DcmFileFormat&, const OFString&, E_TransferSyntax,
                                          E_FileWriteMode, PlacedFile*);
    // Moves temporary to path; the earlier file of that name is kept aside.
    OFCondition place(const OFString& temporary, const OFString& path);

    OFString path_;
    OFString earlier_;  // the earlier file's temporary name, empty when there was none
    bool pending_ = false;
};

// Makes the writers of one path within the process take turns, from before a save
// that may be taken back until it is kept or taken back: a placed file keeps aside,
// restores or removes only what was under the name before its own save, never the
// file of a writer that overlapped it. Held for as long as it lives, if it was had:
// the wait for the turn ends when stop is raised, and only a free turn is taken then.
class PathLock {
public:
    PathLock(const OFString& path, StopSignal& stop);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    // False when stop came first: the writer must not touch the path.
    bool held() const { return held_; }

private:
    std::string path_;
    bool held_ = false;
};

}  // namespace ns
