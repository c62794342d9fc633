/*
 *  JPEG 2000 codec: building the OpenJPEG image of one frame for the encoders.
 */
#ifndef DCMJ2K_DJFRAME_H
#define DCMJ2K_DJFRAME_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"
#include <openjpeg.h>

/** builds an OpenJPEG image from width x height x numcomps samples of 1, 2 or 4
 *  bytes in machine order, interleaved or (planar non-zero) one plane per
 *  component. The caller destroys *image with opj_image_destroy.
 */
OFCondition frametoimage(const Uint8 *frame,
                         int planar,
                         OFString photometricInterpretation,
                         int numcomps,
                         int width,
                         int height,
                         int bitsPerSample,
                         bool pixelSigned,
                         opj_cparameters_t *parameters,
                         opj_image_t **image);

#endif
