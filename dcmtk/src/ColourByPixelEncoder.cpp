/*
 * Wraps a codec so that its native-to-compressed encode receives colour-by-plane samples reordered
 * to colour-by-pixel. planesOf checks the data set and locates the samples, and reorder transposes
 * each frame in place through one scratch buffer. encode sets Planar Configuration to 0 around the
 * wrapped call. Every other method, the transcoding encode included, passes straight to the
 * wrapped codec. On success the old native representation is dropped; on failure samples and
 * attribute are reordered back.
 */
#include "ColourByPixelEncoder.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcstack.h>

#include "pixelcheck/CheckedCodec.h"

#include <cstring>
#include <new>

namespace ns {

namespace {

// The samples of colour-by-plane frames; no data when the pixel data are anything else:
// one sample a pixel, colour-by-pixel, sub-sampled chroma (never by plane), cells of
// other than 1, 2, 4 or 8 bytes, or fewer bytes than the frames need.
struct Planes
{
    // Points into the pixel element's own buffer, so reordering changes the data set's samples in
    // place.
    Uint8* data = nullptr;
    size_t frames = 0;
    size_t pixels = 0;   // of a frame
    size_t samples = 0;  // of a pixel
    size_t bytes = 0;    // of a sample

    // For a 512 x 512 RGB frame of 8-bit samples this is 262144 x 3 x 1 = 786432 bytes.
    size_t frameBytes() const { return pixels * samples * bytes; }
};

Planes planesOf(DcmItem& dataset, DcmObject* pixelData, Uint32 length)
{
    Uint16 samples = 0, planar = 0, rows = 0, columns = 0, bitsAllocated = 0;
    OFString photometric;
    // Only the Pixel Data element itself is reordered; a null top of stack or any other element
    // leaves the data to the wrapped codec untouched.
    if (pixelData == nullptr || pixelData->ident() != EVR_PixelData) return {};
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples < 2) return {};
    if (dataset.findAndGetUint16(DCM_PlanarConfiguration, planar).bad() || planar != 1) return {};
    (void)dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422" || photometric == "YBR_PARTIAL_420")
        return {};
    if (dataset.findAndGetUint16(DCM_Rows, rows).bad() || dataset.findAndGetUint16(DCM_Columns, columns).bad() ||
        dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        return {};
    // As the toolkit's encoders count them.
    Sint32 frames = 1;
    // A missing, zero or negative count is taken as one frame.
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;

    Planes planes;
    planes.frames = OFstatic_cast(size_t, frames);
    // Widened first so that the product is computed in size_t rather than in int.
    planes.pixels = size_t{rows} * columns;
    planes.samples = samples;
    planes.bytes = bitsAllocated / 8;
    // Bits Allocated 12 gives 1 byte by integer division, so the remainder check rejects it, while
    // 24 (3 bytes) fails the list of widths.
    if (bitsAllocated % 8 != 0 || (planes.bytes != 1 && planes.bytes != 2 && planes.bytes != 4 && planes.bytes != 8))
        return {};
    // Dividing the length rather than multiplying avoids overflow. With 786432-byte frames, a
    // length of 2000000 allows 2 frames, so a Number of Frames of 3 is rejected.
    if (planes.frameBytes() == 0 || planes.frames > length / planes.frameBytes()) return {};

    // 8-bit samples in the order of the byte stream on any host; wider ones each whole.
    DcmElement* element = OFstatic_cast(DcmElement*, pixelData);
    if (planes.bytes == 1) {
        if (element->getUint8Array(planes.data).bad()) return {};
    } else {
        Uint16* words = nullptr;
        // Wider samples are fetched as 16-bit words and handled as bytes; the transpose moves
        // whole N-byte cells, so byte order within a sample is kept.
        if (element->getUint16Array(words).bad()) return {};
        planes.data = OFreinterpret_cast(Uint8*, words);
    }
    return planes;
}

// Transposes every frame, a rows x columns matrix of N-byte cells, through scratch.
template <size_t N>
void transposeFrames(Uint8* data, size_t frames, size_t rows, size_t columns, Uint8* scratch)
{
    // Cell (r, c) moves to (c, r) of scratch. With 3 planes of 4 pixels (rows 3, columns 4), plane
    // 1's sample of pixel 2 at cell 1*4+2 = 6 lands at 2*3+1 = 7, right after plane 0's sample of
    // that pixel.
    const size_t frameBytes = rows * columns * N;
    for (Uint8* frame = data; frame != data + frames * frameBytes; frame += frameBytes) {
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < columns; ++c)
                std::memcpy(scratch + (c * rows + r) * N, frame + (r * columns + c) * N, N);
        // Scratch holds just one frame, so each frame is copied back before the next is
        // transposed.
        std::memcpy(frame, scratch, frameBytes);
    }
}

// Plane after plane to pixel after pixel, or back.
void reorder(const Planes& planes, Uint8* scratch, bool toPixels)
{
    // Plane order is a samples x pixels matrix and pixel order a pixels x samples one, so swapping
    // the dimensions makes the same transpose undo the first.
    const size_t rows = toPixels ? planes.samples : planes.pixels;
    const size_t columns = toPixels ? planes.pixels : planes.samples;
    switch (planes.bytes) {
    case 1: transposeFrames<1>(planes.data, planes.frames, rows, columns, scratch); break;
    case 2: transposeFrames<2>(planes.data, planes.frames, rows, columns, scratch); break;
    case 4: transposeFrames<4>(planes.data, planes.frames, rows, columns, scratch); break;
    default: transposeFrames<8>(planes.data, planes.frames, rows, columns, scratch); break;
    }
}

}  // namespace

ColourByPixelEncoder::ColourByPixelEncoder(std::unique_ptr<DcmCodec> codec)
    : codec_(std::move(codec))
{
}

OFCondition ColourByPixelEncoder::encode(const Uint16* pixelData, const Uint32 length,
                                         const DcmRepresentationParameter* toRepParam,
                                         DcmPixelSequence*& pixSeq, const DcmCodecParameter* cp,
                                         DcmStack& objStack, OFBool& removeOldRep) const
{
    DcmItem* dataset = pixelcheck::pixelDataHolder(objStack);
    const Planes planes = dataset == nullptr ? Planes() : planesOf(*dataset, objStack.top(), length);
    // Without a data set holding the pixels or usable planes, the wrapped codec gets the data as
    // given.
    if (planes.data == nullptr)
        return codec_->encode(pixelData, length, toRepParam, pixSeq, cp, objStack, removeOldRep);

    // Taken before anything changes, so that putting the planes back cannot fail.
    const std::unique_ptr<Uint8[]> scratch(new (std::nothrow) Uint8[planes.frameBytes()]);
    // Nothing has been reordered yet, so this failure leaves the data set as it came.
    if (!scratch) return EC_MemoryExhausted;
    reorder(planes, scratch.get(), true);
    // Set to 0 before encoding so that the wrapped codec reads the reordered samples as
    // colour-by-pixel.
    OFCondition cond = dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (cond.good()) cond = codec_->encode(pixelData, length, toRepParam, pixSeq, cp, objStack, removeOldRep);
    if (cond.good()) {
        // The native samples no longer lie as they came: that representation goes.
        removeOldRep = OFTrue;
        return cond;
    }
    // Reached when either the attribute change or the encode failed; both are undone and the first
    // failing condition is returned.
    reorder(planes, scratch.get(), false);
    (void)dataset->putAndInsertUint16(DCM_PlanarConfiguration, 1);
    return cond;
}

OFCondition ColourByPixelEncoder::encode(const E_TransferSyntax fromRepType,
                                         const DcmRepresentationParameter* fromRepParam,
                                         DcmPixelSequence* fromPixSeq,
                                         const DcmRepresentationParameter* toRepParam,
                                         DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp,
                                         DcmStack& objStack, OFBool& removeOldRep) const
{
    // The codec list decodes what no codec transcodes and encodes the native result.
    return codec_->encode(fromRepType, fromRepParam, fromPixSeq, toRepParam, toPixSeq, cp, objStack,
                          removeOldRep);
}

OFCondition ColourByPixelEncoder::decode(const DcmRepresentationParameter* fromRepParam,
                                         DcmPixelSequence* pixSeq, DcmPolymorphOBOW& uncompressedPixelData,
                                         const DcmCodecParameter* cp, const DcmStack& objStack,
                                         OFBool& removeOldRep) const
{
    // Decoding needs no reordering, so this and the remaining methods only forward.
    return codec_->decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);
}

OFCondition ColourByPixelEncoder::decodeFrame(const DcmRepresentationParameter* fromParam,
                                              DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                              DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                                              void* buffer, Uint32 bufSize,
                                              OFString& decompressedColorModel) const
{
    return codec_->decodeFrame(fromParam, fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                               decompressedColorModel);
}

OFBool ColourByPixelEncoder::canChangeCoding(const E_TransferSyntax oldRepType,
                                             const E_TransferSyntax newRepType) const
{
    return codec_->canChangeCoding(oldRepType, newRepType);
}

OFCondition ColourByPixelEncoder::determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                                  DcmPixelSequence* fromPixSeq,
                                                                  const DcmCodecParameter* cp, DcmItem* dataset,
                                                                  OFString& decompressedColorModel) const
{
    return codec_->determineDecompressedColorModel(fromParam, fromPixSeq, cp, dataset, decompressedColorModel);
}

}  // namespace ns
