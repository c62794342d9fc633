/*
 *  JPEG 2000 codec: option enumerations, module conditions and logger.
 */
#ifndef DCMJ2K_DJUTILS_H
#define DCMJ2K_DJUTILS_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/oflog/oflog.h"

/// the module's logger, "dcmtk.dcmj2k"
extern OFLogger DCM_dcmj2kLogger;

#define DCMJ2K_DEBUG(msg) OFLOG_DEBUG(DCM_dcmj2kLogger, msg)

/// what happens to the SOP Instance UID when the codec changes a data set
enum J2K_UIDCreation
{
  /// keep the SOP Instance UID
  J2KUC_Default = 0,
  /// new SOP Instance UID after every decoding and every lossless encoding
  J2KUC_Always = 1,
  /// keep the SOP Instance UID
  J2KUC_Never = 2
};

/// layout of the samples of a decoded colour frame
enum J2K_PlanarConfiguration
{
  /// the data set's Planar Configuration when it holds 0 or 1, else the SOP class rule
  J2KPC_Restore = 0,
  /// the SOP class rule
  J2KPC_Auto = 1,
  /// samples interleaved pixel by pixel
  J2KPC_ColorByPixel = 2,
  /// one plane per component
  J2KPC_ColorByPlane = 3
};

extern const OFConditionConst EC_J2KUncompressedBufferTooSmall;
extern const OFConditionConst EC_J2KUnsupportedBitDepth;
extern const OFConditionConst EC_J2KCannotComputeNumberOfFragments;
extern const OFConditionConst EC_J2KImageDataMismatch;
extern const OFConditionConst EC_J2KUnsupportedImageType;

/// one-line text naming the codec module and the OpenJPEG version it codes with
OFString DJPEG2KLibraryVersionString();

#endif
