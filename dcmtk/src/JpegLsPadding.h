#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

namespace ns {

// The toolkit's JPEG-LS encoder (3.6.7) pads a frame's bitstream of odd length with a
// byte it never writes: whatever the heap held follows the end-of-image marker, so the
// output changes from run to run. This gives every frame of the data set's current
// encapsulated pixel data the padding the encoder was registered for, an extended
// end-of-image marker (FF FF D9) of the same length. Returns false when a frame does
// not end with an end-of-image marker at all.
bool padJpegLsFrames(DcmDataset& dataset);

}  // namespace ns
