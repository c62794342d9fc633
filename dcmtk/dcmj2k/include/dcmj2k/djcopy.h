/*
 *  JPEG 2000 codec: copies of a decoded OpenJPEG image into a frame buffer.
 *  OpenJPEG's 32-bit samples are truncated to the sample width, never scaled.
 *  Each returns EC_IllegalCall for a null buffer or no pixels, else EC_Normal.
 */
#ifndef DCMJ2K_DJCOPY_H
#define DCMJ2K_DJCOPY_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"
#include <openjpeg.h>

/// component 0, one byte per sample
OFCondition copyUint32ToUint8(const opj_image_t *image, Uint8 *imageFrame, Uint16 columns, Uint16 rows);
/// component 0, one 16-bit word per sample
OFCondition copyUint32ToUint16(const opj_image_t *image, Uint16 *imageFrame, Uint16 columns, Uint16 rows);
/// components 0, 1, 2 interleaved, one byte per sample
OFCondition copyRGBUint8ToRGBUint8(const opj_image_t *image, Uint8 *imageFrame, Uint16 columns, Uint16 rows);
/// components 0, 1, 2 one plane after the other, one byte per sample
OFCondition copyRGBUint8ToRGBUint8Planar(const opj_image_t *image, Uint8 *imageFrame, Uint16 columns, Uint16 rows);
/// components 0, 1, 2 interleaved, one 16-bit word per sample
OFCondition copyRGBUint16ToRGBUint16(const opj_image_t *image, Uint16 *imageFrame, Uint16 columns, Uint16 rows);
/// components 0, 1, 2 one plane after the other, one 16-bit word per sample
OFCondition copyRGBUint16ToRGBUint16Planar(const opj_image_t *image, Uint16 *imageFrame, Uint16 columns, Uint16 rows);

#endif
