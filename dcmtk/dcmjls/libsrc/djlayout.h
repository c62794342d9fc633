/*
 *  JPEG-LS encoder over CharLS: sample layouts of the frames it codes.
 */
#ifndef DCMJLS_DJLAYOUT_H
#define DCMJLS_DJLAYOUT_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmimgle/diutils.h"

#include <vector>

/// whether every one of count cells (1 or 2 bytes, host order) is below 2^bits
bool DJCharLSCellsFit(const Uint8 *cells, size_t count, size_t bytesPerCell, Uint16 bits);

/** copies a frame stored plane by plane into target (resized) pixel by pixel
 *  @param pixels the number of pixels of the frame
 */
void DJCharLSPlanesToPixels(const Uint8 *source, size_t pixels, Uint16 components, size_t bytesPerSample,
                            std::vector<Uint8> &target);

/** copies frame frameNo of the image layer's planes (one per component, every frame
 *  after the other, of type representation) into target (resized) pixel by pixel,
 *  one byte per sample when bytesPerSample is 1, else two in host order
 *  @return false when representation is not an 8- or 16-bit type
 */
bool DJCharLSRenderedToPixels(const void *const *planes, EP_Representation representation, Uint16 components,
                              size_t pixels, unsigned long frameNo, size_t bytesPerSample, std::vector<Uint8> &target);

#endif
