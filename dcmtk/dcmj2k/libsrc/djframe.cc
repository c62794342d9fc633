/*
 *  JPEG 2000 codec: coding of one frame for the encoders.
 */
#include "dcmj2k/djframe.h"

#include "dcmj2k/djcodece.h"
#include "dcmj2k/djcparam.h"
#include "dcmj2k/djmemstr.h"
#include "dcmj2k/djutils.h"
#include "djopjptr.h"

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmimgle/dipixel.h"

#include <cstring>
#include <vector>

namespace {

// The largest length that fits an element's 32-bit length field while staying below 0xFFFFFFFF,
// which DICOM reserves for undefined length. Longer codestreams are refused in codeFrame.
const Uint64 maxElementLength = 0xFFFFFFFEUL;
// Extra bytes added on top of the uncompressed size for the first output buffer, leaving room for
// the codestream's markers and headers.
const size_t outputReserve = 1024;

// Any other photometric interpretation, such as YBR_FULL_422 or PALETTE COLOR, is passed to
// OpenJPEG as unspecified.
OPJ_COLOR_SPACE colorSpace(const OFString &photometric)
{
  if (photometric == "MONOCHROME1" || photometric == "MONOCHROME2") return OPJ_CLRSPC_GRAY;
  if (photometric == "RGB") return OPJ_CLRSPC_SRGB;
  if (photometric == "YBR_FULL") return OPJ_CLRSPC_SYCC;
  return OPJ_CLRSPC_UNSPECIFIED;
}

// Reads one sample of type S (machine order) and widens it to OpenJPEG's 32 bits.
template <typename S>
void fillComponents(opj_image_t *image, const Uint8 *frame, bool planar, size_t pixels)
{
  // Each component is filled separately from the same frame. In the planar layout component c
  // starts c whole planes in and its samples follow one another. In the interleaved layout it
  // starts c samples in and steps over all components. Example with three 16-bit components:
  // planar component 1 starts at byte 2 * pixels with a step of 2, while interleaved it starts at
  // byte 2 with a step of 6.
  const unsigned numcomps = image->numcomps;
  for (unsigned c = 0; c < numcomps; ++c)
  {
    OPJ_INT32 *dst = image->comps[c].data;
    const Uint8 *src = frame + (planar ? c * pixels : c) * sizeof(S);
    const size_t step = (planar ? 1 : numcomps) * sizeof(S);
    for (size_t i = 0; i < pixels; ++i, src += step)
    {
      S value;
      // memcpy reads the sample without requiring src to be aligned for S. Signed types are then
      // sign-extended into OPJ_INT32 and unsigned ones zero-extended.
      std::memcpy(&value, src, sizeof(S));
      dst[i] = OFstatic_cast(OPJ_INT32, value);
    }
  }
}

// Sets the lossless coding parameters: one unlimited quality layer, no colour
// transform, and no more resolution levels than the frame's shorter side allows.
void setLosslessParameters(opj_cparameters_t &parameters, const DJPEG2KCodecParameter *djcp,
                           Uint32 width, Uint32 height)
{
  // One layer at rate 0 under distortion allocation sets no rate target for that layer. tcp_mct 0
  // turns off the multiple-component transform, so each component is coded on its own.
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_mct = 0;
  // Code-block sizes change only when the options are enabled; otherwise the values from
  // opj_set_default_encoder_parameters remain.
  if (djcp->getOptionsEnabled())
  {
    parameters.cblockw_init = djcp->getCodeBlockWidth();
    parameters.cblockh_init = djcp->getCodeBlockHeight();
  }
  // OpenJPEG needs 2^(levels - 1) samples on each side.
  const Uint32 side = width < height ? width : height;
  // Counts up from one level while the cap already in numresolution is not reached and 2^levels
  // still fits the shorter side. Example with a cap of 6: for a 20 x 300 frame, 2, 4, 8 and 16 fit
  // within 20 and 32 does not, giving 5 levels. A side of 1 keeps 1 level, and a side of 32 or
  // more reaches the cap.
  int levels = 1;
  while (levels < parameters.numresolution && (OFstatic_cast(Uint64, 1) << levels) <= side) ++levels;
  parameters.numresolution = levels;
}

// Codes the image into a raw codestream and appends it to the pixel sequence.
OFCondition codeFrame(opj_image_t *image, opj_cparameters_t &parameters, Uint64 uncompressedSize,
                      DcmPixelSequence *pixelSequence, DcmOffsetList &offsetList,
                      unsigned long &compressedSize, const DJPEG2KCodecParameter *djcp)
{
  // Starts at the uncompressed size; the stream enlarges it for frames that do not compress.
  std::vector<Uint8> output(OFstatic_cast(size_t, uncompressedSize + outputReserve));
  // The record keeps the write position in offset and holds the vector as growable. Writes beyond
  // the initial size can then resize output and refresh data and size.
  DecodeData record = {output.data(), output.size(), 0, &output};
  {
    // The codec and stream live only in this block. Each early return frees them through their
    // deleters, and both are destroyed before the written bytes are stored.
    DJPEG2KCodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec) return EC_MemoryExhausted;
    opj_set_info_handler(codec.get(), msg_callback, NULL);
    opj_set_warning_handler(codec.get(), msg_callback, NULL);
    opj_set_error_handler(codec.get(), msg_callback, NULL);
    if (!opj_setup_encoder(codec.get(), &parameters, image)) return EC_MemoryExhausted;

    // The stream's chunk size is a Uint32, so very large buffers are announced as 0xFFFFFFFF.
    const Uint32 chunkSize = output.size() > 0xFFFFFFFFUL ? 0xFFFFFFFFUL : OFstatic_cast(Uint32, output.size());
    // false opens the stream for output, so OpenJPEG's writes go through opj_write_to_memory into
    // record.
    DJPEG2KStreamPtr stream(opj_stream_create_memory_stream(&record, chunkSize, false));
    if (!stream) return EC_MemoryExhausted;
    // Start, encode and end must run in this order. A failed start is reported as corrupted data,
    // and the other two as an invalid stream.
    if (!opj_start_compress(codec.get(), image, stream.get())) return EC_CorruptedData;
    if (!opj_encode(codec.get(), stream.get())) return EC_InvalidStream;
    if (!opj_end_compress(codec.get(), stream.get())) return EC_InvalidStream;
  }
  // record.offset now counts the bytes written, which is the codestream length.
  if (record.offset > maxElementLength) return EC_ElemLengthExceeds32BitField;
  compressedSize = OFstatic_cast(unsigned long, record.offset);
  // The codestream becomes a new frame of the pixel sequence, cut into fragments as
  // getFragmentSize directs, with offsetList passed along for its offset.
  return pixelSequence->storeCompressedFrame(offsetList, record.data, OFstatic_cast(Uint32, record.offset),
                                             djcp->getFragmentSize());
}

} // namespace

// On success *image owns a new image that the caller must destroy; on every failure it stays NULL.
// parameters must already hold defaults, because subsampling and image offsets are read from it.
OFCondition frametoimage(const Uint8 *frame,
                         int planar,
                         OFString photometricInterpretation,
                         int numcomps,
                         int width,
                         int height,
                         int bitsPerSample,
                         bool pixelSigned,
                         opj_cparameters_t *parameters,
                         opj_image_t **image)
{
  *image = NULL;
  // Only whole-byte sample widths from 8 to 32 bits, with positive sizes and component counts, are
  // accepted.
  if (frame == NULL || bitsPerSample <= 0 || bitsPerSample % 8 != 0 || bitsPerSample > 32 ||
      numcomps <= 0 || width <= 0 || height <= 0)
    return EC_IllegalCall;

  std::vector<opj_image_cmptparm_t> components(OFstatic_cast(size_t, numcomps));
  for (opj_image_cmptparm_t &c : components)
  {
    std::memset(&c, 0, sizeof(c));
    c.dx = OFstatic_cast(OPJ_UINT32, parameters->subsampling_dx);
    c.dy = OFstatic_cast(OPJ_UINT32, parameters->subsampling_dy);
    c.w = OFstatic_cast(OPJ_UINT32, width);
    c.h = OFstatic_cast(OPJ_UINT32, height);
    c.prec = OFstatic_cast(OPJ_UINT32, bitsPerSample); // bpp is deprecated in OpenJPEG 2.5
    c.sgnd = pixelSigned ? 1 : 0;
  }
  DJPEG2KImagePtr created(opj_image_create(OFstatic_cast(OPJ_UINT32, numcomps), components.data(),
                                           colorSpace(photometricInterpretation)));
  if (!created) return EC_MemoryExhausted;

  // The image area runs from the offsets to one past the last sample's position. Example: x0 0, dx
  // 1 and width 512 give x1 = 0 + 511 * 1 + 1 = 512.
  created->x0 = OFstatic_cast(OPJ_UINT32, parameters->image_offset_x0);
  created->y0 = OFstatic_cast(OPJ_UINT32, parameters->image_offset_y0);
  created->x1 = created->x0 + OFstatic_cast(OPJ_UINT32, width - 1) * components[0].dx + 1;
  created->y1 = created->y0 + OFstatic_cast(OPJ_UINT32, height - 1) * components[0].dy + 1;

  const size_t pixels = OFstatic_cast(size_t, width) * OFstatic_cast(size_t, height);
  const bool isPlanar = planar != 0;
  // 8- and 16-bit samples are read as signed or unsigned according to pixelSigned. The other
  // accepted widths are read as four-byte unsigned samples.
  switch (bitsPerSample)
  {
    case 8:
      if (pixelSigned) fillComponents<Sint8>(created.get(), frame, isPlanar, pixels);
      else fillComponents<Uint8>(created.get(), frame, isPlanar, pixels);
      break;
    case 16:
      if (pixelSigned) fillComponents<Sint16>(created.get(), frame, isPlanar, pixels);
      else fillComponents<Uint16>(created.get(), frame, isPlanar, pixels);
      break;
    default:
      fillComponents<Uint32>(created.get(), frame, isPlanar, pixels);
      break;
  }
  *image = created.release();
  return EC_Normal;
}

// Codes one frame of a DicomImage's processed pixel data and appends it to pixelSequence; djrp is
// not used.
OFCondition DJPEG2KEncoderBase::compressRenderedFrame(DcmPixelSequence *pixelSequence,
                                                      DicomImage *dimage,
                                                      const OFString &photometricInterpretation,
                                                      DcmOffsetList &offsetList,
                                                      unsigned long &compressedSize,
                                                      const DJPEG2KCodecParameter *djcp,
                                                      Uint32 frameNo,
                                                      const DJPEG2KRepresentationParameter * /* djrp */) const
{
  if (dimage == NULL) return EC_IllegalCall;
  const int depth = dimage->getDepth();
  // Images in an error state, or with a depth outside 1 to 16 bits, are refused as unsupported bit
  // depth.
  if (dimage->getStatus() != EIS_Normal || depth < 1 || depth > 16) return EC_J2KUnsupportedBitDepth;

  const DiPixel *inter = dimage->getInterData();
  if (inter == NULL) return EC_IllegalCall;
  const int planes = inter->getPlanes();
  const void *data = inter->getData();
  if ((planes != 1 && planes != 3) || data == NULL) return EC_IllegalCall;

  size_t bytesPerSample = 0;
  bool pixelSigned = false;
  // Signed representations set pixelSigned and fall through to the byte count of their unsigned
  // partner. Any other representation is refused.
  switch (inter->getRepresentation())
  {
    case EPR_Sint8: pixelSigned = true; /* fall through */
    case EPR_Uint8: bytesPerSample = 1; break;
    case EPR_Sint16: pixelSigned = true; /* fall through */
    case EPR_Uint16: bytesPerSample = 2; break;
    default: return EC_J2KUnsupportedBitDepth;
  }

  const Uint32 width = OFstatic_cast(Uint32, dimage->getWidth());
  const Uint32 height = OFstatic_cast(Uint32, dimage->getHeight());
  const size_t pixels = OFstatic_cast(size_t, width) * height;
  // The pixels up to the end of this frame must lie within getCount. Example: 512 x 512 with
  // frameNo 2 needs at least 3 * 262144 = 786432.
  if (OFstatic_cast(Uint64, frameNo + 1) * pixels > inter->getCount()) return EC_IllegalCall;
  // Each plane holds the frames one after another, so the frame starts frameNo whole frames in.
  // Example: 16-bit 512 x 512 frame 2 starts at 2 * 262144 * 2 = 1048576 bytes.
  const size_t frameOffset = OFstatic_cast(size_t, frameNo) * pixels * bytesPerSample;
  const size_t planeBytes = pixels * bytesPerSample;

  // Colour planes are separate arrays: put the frame's parts side by side.
  std::vector<Uint8> colourFrame;
  const Uint8 *frame = NULL;
  if (planes == 1)
  {
    frame = OFstatic_cast(const Uint8 *, data) + frameOffset;
  }
  else
  {
    // With three planes, data is an array of three plane pointers. This frame's part of each plane
    // is copied one after the other, which gives a planar frame; hence planar is passed as true
    // below.
    const Uint8 *const *planeData = OFstatic_cast(const Uint8 *const *, data);
    colourFrame.resize(3 * planeBytes);
    for (size_t p = 0; p < 3; ++p)
    {
      if (planeData[p] == NULL) return EC_IllegalCall;
      std::memcpy(colourFrame.data() + p * planeBytes, planeData[p] + frameOffset, planeBytes);
    }
    frame = colourFrame.data();
  }

  // Defaults must be set before frametoimage, which reads subsampling and offsets from them. They
  // must also precede setLosslessParameters, which caps levels at the numresolution found here.
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  opj_image_t *created = NULL;
  OFCondition cond = frametoimage(frame, planes == 3, photometricInterpretation, planes,
                                  OFstatic_cast(int, width), OFstatic_cast(int, height),
                                  OFstatic_cast(int, 8 * bytesPerSample), pixelSigned, &parameters, &created);
  if (cond.bad()) return cond;
  DJPEG2KImagePtr image(created);
  setLosslessParameters(parameters, djcp, width, height);
  // The uncompressed size, planes * planeBytes, sizes the first output buffer.
  return codeFrame(image.get(), parameters, OFstatic_cast(Uint64, planes) * planeBytes, pixelSequence,
                   offsetList, compressedSize, djcp);
}

// Same steps as compressRenderedFrame, but on a raw frame; any non-zero planarConfiguration reads
// the frame as planar.
OFCondition DJPEG2KEncoderBase::compressRawFrame(const Uint8 *framePointer,
                                                 Uint16 bitsAllocated,
                                                 Uint16 columns,
                                                 Uint16 rows,
                                                 Uint16 samplesPerPixel,
                                                 Uint16 planarConfiguration,
                                                 OFBool pixelSigned,
                                                 const OFString &photometricInterpretation,
                                                 DcmPixelSequence *pixelSequence,
                                                 DcmOffsetList &offsetList,
                                                 unsigned long &compressedSize,
                                                 const DJPEG2KCodecParameter *djcp) const
{
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  opj_image_t *created = NULL;
  OFCondition cond = frametoimage(framePointer, planarConfiguration, photometricInterpretation, samplesPerPixel,
                                  columns, rows, bitsAllocated, pixelSigned != OFFalse, &parameters, &created);
  if (cond.bad()) return cond;
  DJPEG2KImagePtr image(created);
  setLosslessParameters(parameters, djcp, columns, rows);
  // Example: 16 bits allocated, 512 columns, 512 rows and one sample give 2 * 512 * 512 * 1 =
  // 524288 bytes.
  const Uint64 frameSize = OFstatic_cast(Uint64, bitsAllocated / 8) * columns * rows * samplesPerPixel;
  return codeFrame(image.get(), parameters, frameSize, pixelSequence, offsetList, compressedSize, djcp);
}

// Moves samples from the interleaved layout in source into the planar layout in target, which must
// hold components * width * height samples.
OFCondition DJPEG2KEncoderBase::convertToUninterleaved(Uint8 *target,
                                                       const Uint8 *source,
                                                       Uint16 components,
                                                       Uint32 width,
                                                       Uint32 height,
                                                       Uint16 bitsAllocated) const
{
  // Samples that are not whole bytes are refused, and nothing is written.
  if (bitsAllocated % 8 != 0) return EC_IllegalCall;
  const size_t sampleBytes = bitsAllocated / 8;
  const size_t pixels = OFstatic_cast(size_t, width) * height;
  // Sample s of pixel i moves from position i * components + s to s * pixels + i. With three 8-bit
  // components, pixel 1's third sample moves from byte 5 to byte 2 * pixels + 1.
  for (size_t i = 0; i < pixels; ++i)
    for (size_t s = 0; s < components; ++s)
      std::memcpy(target + (s * pixels + i) * sampleBytes, source + (i * components + s) * sampleBytes, sampleBytes);
  return EC_Normal;
}
