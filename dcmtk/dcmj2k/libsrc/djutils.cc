/*
 *  JPEG 2000 codec: module conditions and logger.
 */
#include "dcmj2k/djutils.h"

#include "dcmtk/dcmdata/dcerror.h"
#include <opj_config.h>

OFLogger DCM_dcmj2kLogger = OFLog::getLogger("dcmtk.dcmj2k");

// The toolkit's module number for JPEG 2000 codecs, so that these conditions
// never compare equal to the JPEG-LS codec's conditions of the same codes.
makeOFConditionConst(EC_J2KUncompressedBufferTooSmall, OFM_dcmjp2k, 1, OF_error,
                     "Uncompressed pixel data too short for uncompressed image");
makeOFConditionConst(EC_J2KUnsupportedBitDepth, OFM_dcmjp2k, 9, OF_error,
                     "Unsupported bit depth in JPEG 2000 transfer syntax");
makeOFConditionConst(EC_J2KCannotComputeNumberOfFragments, OFM_dcmjp2k, 10, OF_error,
                     "Cannot compute number of fragments for JPEG 2000 frame");
makeOFConditionConst(EC_J2KImageDataMismatch, OFM_dcmjp2k, 11, OF_error,
                     "Image attributes do not match JPEG 2000 codestream");
makeOFConditionConst(EC_J2KUnsupportedImageType, OFM_dcmjp2k, 14, OF_error,
                     "Unsupported type of image for JPEG 2000 compression");

#define DCMJ2K_STRINGIFY2(x) #x
#define DCMJ2K_STRINGIFY(x) DCMJ2K_STRINGIFY2(x)

OFString DJPEG2KLibraryVersionString()
{
  return "dcmj2k JPEG 2000 codec, OpenJPEG " DCMJ2K_STRINGIFY(OPJ_VERSION_MAJOR) "."
         DCMJ2K_STRINGIFY(OPJ_VERSION_MINOR) "." DCMJ2K_STRINGIFY(OPJ_VERSION_BUILD);
}
