#pragma once
#include "read_stream.h"

namespace tabulon {

// Reads an opened blob file as a read-only stream that cannot seek to its end.
//
// pxlib 0.6.8 measures a blob file by seeking to its end; when the size is a
// whole number of 4 KiB blocks it builds a block list that overflows a stack
// structure and aborts the process. Without a size it skips that list (it only
// serves writing) and still reads every blob. Null when no stream can be
// made over it.
FilePtr openBlobStream(int fd);

}  // namespace tabulon
