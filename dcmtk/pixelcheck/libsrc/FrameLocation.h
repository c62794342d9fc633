/*
 *  Where the decoders find a frame's fragments when they do not read the frames one
 *  after the other: the toolkit's DcmCodec::determineStartFragment, and the rules by
 *  which its JPEG-LS decoder and our JPEG 2000 decoder tell how many fragments a frame
 *  takes. Each answer costs a look at the offset table and a search among the
 *  fragments' offsets, not a walk from the first item.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/oftypes.h"

#include "CodeStreamHeader.h"

namespace pixelcheck {

class Fragments;

// The first fragment of frame `frame` (from 0) of `frames`: the second item for the
// first frame, item frame + 1 when there is one fragment a frame, else the fragment the
// offset table names; 0 when none.
unsigned long startFragmentOf(Fragments &fragments, Sint64 frames, Uint32 frame);

// How many fragments from `start` the JPEG-LS or JPEG 2000 (`kind`) decoder takes for
// frame `frame` of `frames`: the rest for the last or only frame; one when there is one
// a frame; up to the fragment the offset table names for the next frame, when that
// lies after `start`; else up to the next fragment that begins a code stream, passing
// only fragments of 4 bytes or more. 0 when the decoder cannot tell.
unsigned long fragmentCountOf(Fragments &fragments, CodeStream kind, Sint64 frames, Uint32 frame,
                              unsigned long start);

} // namespace pixelcheck
