/*
 *  JPEG-LS encoder over CharLS: coding of the values the toolkit's image layer reads.
 */
#include "djimage.h"

#include "djlayout.h"
#include "dcmjls/djutils.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcovlay.h"
#include "dcmtk/dcmimage/diregist.h" /* colour images */
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpls/djcparam.h"
#include "dcmtk/dcmjpls/djlsutil.h"

#include <memory>

namespace {

// Stored values, untouched by rescaling or colour conversion, in cells of their own
// precision.
const unsigned long renderFlags =
  CIF_IgnoreModalityTransformation | CIF_KeepYCbCrColorModel | CIF_UseAbsolutePixelRange;

// Overlays kept in unused bits of the pixel data get elements of their own, as the
// coded values no longer carry them.
OFCondition moveEmbeddedOverlays(DcmItem &dataset, DicomImage &image)
{
  // Overlays whose group already has its own 60xx,3000 data are skipped, so only overlays without
  // their own element get one here.
  for (unsigned int plane = 0; plane < image.getOverlayCount(); ++plane)
  {
    const Uint16 group = OFstatic_cast(Uint16, image.getOverlayGroupNumber(plane));
    if (dataset.tagExists(DcmTagKey(group, 0x3000))) continue;
    Uint8 *bits = NULL;
    unsigned int width = 0, height = 0;
    unsigned long frames = 0;
    // This allocates bits. The owner below frees the buffer on every return path, including the
    // early one when nothing was created.
    const unsigned long size = image.create6xxx3000OverlayData(bits, plane, width, height, frames);
    std::unique_ptr<Uint8[]> owner(bits);
    if (size == 0 || bits == NULL) return EC_IllegalCall;
    std::unique_ptr<DcmOverlayData> element(new DcmOverlayData(DcmTagKey(group, 0x3000)));
    OFCondition cond = element->putUint8Array(bits, OFstatic_cast(Uint32, size));
    // insert takes the element only when it succeeds. Until then the unique_ptr still owns it and
    // deletes it on failure; release follows only on success.
    if (cond.good()) cond = dataset.insert(element.get(), OFTrue /* replaceOld */);
    if (cond.bad()) return cond;
    element.release();
    // The new element holds one bit per pixel at bit 0, which these two attributes state.
    cond = dataset.putAndInsertUint16(DcmTagKey(group, 0x0100), 1); // Overlay Bits Allocated
    if (cond.good()) cond = dataset.putAndInsertUint16(DcmTagKey(group, 0x0102), 0); // Overlay Bit Position
    if (cond.bad()) return cond;
  }
  return EC_Normal;
}

OFCondition writeCodedLayout(DcmItem &dataset, const DJCharLSImage &image, Uint16 depth)
{
  // For example, depth 12 gives Bits Allocated 16, Bits Stored 12 and High Bit 11, and depth 8
  // gives 8, 8 and 7.
  OFCondition cond = dataset.putAndInsertUint16(DCM_BitsAllocated, depth > 8 ? 16 : 8);
  if (cond.good()) cond = dataset.putAndInsertUint16(DCM_BitsStored, depth);
  if (cond.good()) cond = dataset.putAndInsertUint16(DCM_HighBit, OFstatic_cast(Uint16, depth - 1));
  if (cond.bad()) return cond;
  if (image.samplesPerPixel == 1)
  {
    // remove returns the detached element, or null when there is none, and deleting null does
    // nothing, so a monochrome result carries no Planar Configuration either way.
    delete dataset.remove(DCM_PlanarConfiguration);
    return EC_Normal;
  }
  // Colour frames are interleaved by pixel before coding, so the decoded layout is by pixel.
  return dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
}

} // namespace

OFCondition DJCharLSEncodeRendered(DcmItem &dataset, const DJCharLSImage &image, Uint16 nearLossless,
                                   const DJLSCodecParameter &cp, DJCharLSCodedFrames &coded,
                                   double &uncompressedBytes)
{
  // The same refusal reports a photometric-interpretation error for near-lossless coding and an
  // image-type error for lossless coding.
  if (!DJCharLSRenderable(image.photometric))
    return nearLossless > 0 ? EC_JLSUnsupportedPhotometricInterpretation : EC_JLSUnsupportedImageType;
  if (image.pixelRepresentation != 0) return EC_JLSUnsupportedPixelRepresentation;
  if (image.bitsStored < 2 || image.bitsStored > 16) return EC_JLSUnsupportedBitDepth;

  // The image layer reads the data set with the flags above, so the values it yields are the
  // stored ones.
  DicomImage rendered(&dataset, EXS_LittleEndianImplicit, renderFlags);
  if (rendered.getStatus() != EIS_Normal) return EC_JLSUnsupportedImageType;
  const DiPixel *values = rendered.getInterData();
  const int depth = rendered.getDepth();
  if (values == NULL || values->getData() == NULL) return EC_JLSUnsupportedImageType;
  // The depth the image layer reports is checked separately from Bits Stored, because it decides
  // the sample width and precision below.
  if (depth < 2 || depth > 16) return EC_JLSUnsupportedBitDepth;
  const int components = values->getPlanes();
  if (components != 1 && components != 3) return EC_JLSUnsupportedImageType;
  // A colour image's data are one pointer per plane, a monochrome image's the plane itself.
  const void *const mono[1] = {values->getData()};
  // A monochrome image's data pointer is the plane itself, so it is wrapped in a one-entry array.
  // Both cases then index planes the same way.
  const void *const *planes = components == 1 ? mono : OFstatic_cast(const void *const *, values->getData());

  const size_t pixels = OFstatic_cast(size_t, rendered.getWidth()) * rendered.getHeight();
  // For example, depth 12 gives two-byte samples and depth 6 gives one-byte samples.
  const size_t bytesPerSample = depth > 8 ? 2 : 1;
  DJCharLSFrame frame;
  frame.length = pixels * components * bytesPerSample;
  frame.width = OFstatic_cast(Uint32, rendered.getWidth());
  frame.height = OFstatic_cast(Uint32, rendered.getHeight());
  // The precision can exceed the depth: depth 4 in one-byte samples is coded at precision 8.
  frame.bitsPerSample = DJCharLSPrecisionFor(OFstatic_cast(Uint16, depth), bytesPerSample);
  frame.components = OFstatic_cast(Uint16, components);
  // The interleave is taken from the codec parameter, with line interleave as the default. NEAR is
  // set after this call, so it is always this call's value.
  DJCharLSTakeCodingParameters(cp, DJCLS_InterleaveLine, frame);
  frame.nearLossless = nearLossless;
  // When the precision was raised above the depth, the maximum value bounds the coded values to
  // the depth's range. For example, depth 4 gives 15, which keeps near-lossless reconstructions
  // below 16. Otherwise it is 0.
  frame.maximumValue = frame.bitsPerSample > depth ? OFstatic_cast(Uint16, (1u << depth) - 1) : 0;

  OFCondition cond = EC_Normal;
  std::vector<Uint8> samples;
  std::vector<Uint8> bitstream;
  const unsigned long frames = rendered.getFrameCount();
  // The loop stops at the first failed frame. The samples and bitstream buffers are reused from
  // frame to frame.
  for (unsigned long n = 0; n < frames && cond.good(); ++n)
  {
    DCMJLS_DEBUG("JPEG-LS encoder codes frame " << (n + 1) << " of " << frames << ", NEAR=" << nearLossless);
    if (!DJCharLSRenderedToPixels(planes, values->getRepresentation(), frame.components, pixels, n,
                                  bytesPerSample, samples))
      return EC_JLSUnsupportedBitDepth;
    frame.samples = samples.data();
    cond = DJCharLSEncodeFrame(frame, bitstream);
    if (cond.good()) cond = coded.add(bitstream);
  }
  // The data set's attributes are rewritten only after every frame has been coded and added.
  if (cond.good()) cond = moveEmbeddedOverlays(dataset, rendered);
  if (cond.good()) cond = writeCodedLayout(dataset, image, OFstatic_cast(Uint16, depth));
  // This is counted in the coded depth. For example, 10 by 10 pixels, 1 component, depth 12 and 2
  // frames give 100 * 12 * 2 / 8 = 300 bytes. The value is set even when cond is bad.
  uncompressedBytes = OFstatic_cast(double, pixels) * components * depth * frames / 8.0;
  return cond;
}
