/*
 *  RLE frames read as the toolkit's RLE decoder (DcmRLECodecDecoder, DcmRLEDecoder)
 *  reads them: which fragments each segment is fed from, and how many bytes its
 *  PackBits runs decode to, counted from their control bytes without decoding them.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/oftypes.h"

#include <string>

namespace pixelcheck {

class Fragments;

// What an RLE frame must hold: its segment count, and Rows x Columns bytes from each.
struct RleFrameShape
{
  Uint32 segments;
  Uint64 segmentBytes;
};

// Whether the frame whose first fragment is item `first` holds its segments, each of
// Rows x Columns bytes, fed as the whole-image decode feeds it: a segment may run on
// into the following fragments. `next` becomes the item after the last one the decoder
// takes; `reason` says why not.
bool rleFrameInFragments(Fragments &fragments, const RleFrameShape &shape, unsigned long first,
                         unsigned long &next, std::string &reason);

// The same for the frame in item `item` alone, as the decode of one frame takes it.
bool rleFrameInFragment(Fragments &fragments, const RleFrameShape &shape, unsigned long item,
                        std::string &reason);

} // namespace pixelcheck
