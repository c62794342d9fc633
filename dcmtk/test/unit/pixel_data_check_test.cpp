#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pixelcheck/PixelDataCheck.h"

namespace {

using Bytes = std::vector<Uint8>;

struct Attributes {
    Uint16 rows, columns, samples, bitsAllocated;
    const char* frames;  // Number of Frames as written, or nullptr for none
    const char* photometric = nullptr;
    Uint16 bitsStored = 0;  // 0: none
};

std::unique_ptr<DcmDataset> datasetWith(const Attributes& a)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertUint16(DCM_Rows, a.rows);
    dataset->putAndInsertUint16(DCM_Columns, a.columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, a.samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, a.bitsAllocated);
    if (a.frames != nullptr) dataset->putAndInsertString(DCM_NumberOfFrames, a.frames);
    if (a.photometric != nullptr) dataset->putAndInsertString(DCM_PhotometricInterpretation, a.photometric);
    if (a.bitsStored != 0) dataset->putAndInsertUint16(DCM_BitsStored, a.bitsStored);
    return dataset;
}

// A pixel sequence with the offset table (empty unless given) and these fragments.
std::unique_ptr<DcmPixelSequence> sequenceOf(const std::vector<Bytes>& fragments, const Bytes& offsets = {})
{
    auto pixels = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
    const auto add = [&pixels](const Bytes& bytes) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        if (!bytes.empty()) item->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
        pixels->insert(item);
    };
    add(offsets);
    for (const Bytes& fragment : fragments) add(fragment);
    return pixels;
}

// What a fragment of these bytes takes in the sequence: its item header, the bytes
// padded to even length.
Uint32 itemSize(const Bytes& bytes) { return static_cast<Uint32>(8 + (bytes.size() + 1) / 2 * 2); }

void append16(Bytes& b, Uint32 v) { b.insert(b.end(), {Uint8(v >> 8), Uint8(v)}); }
void append32(Bytes& b, Uint32 v) { b.insert(b.end(), {Uint8(v >> 24), Uint8(v >> 16), Uint8(v >> 8), Uint8(v)}); }

// SOI, an APP0 segment, and a frame header with the given marker.
Bytes jpegHeader(Uint8 marker, Uint32 precision, Uint32 rows, Uint32 columns, Uint32 components)
{
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F', 0xFF, marker};
    append16(b, 8 + 3 * components);
    b.push_back(Uint8(precision));
    append16(b, rows);
    append16(b, columns);
    b.push_back(Uint8(components));
    for (Uint32 c = 0; c < components; ++c) b.insert(b.end(), {Uint8(c + 1), 0x11, 0x00});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

Bytes j2kHeader(Uint32 precision, Uint32 rows, Uint32 columns, Uint32 components)
{
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
    append16(b, 38 + 3 * components);
    append16(b, 0);
    append32(b, columns + 3);  // Xsiz, with an image offset of 3
    append32(b, rows + 5);
    append32(b, 3);
    append32(b, 5);
    for (int i = 0; i < 4; ++i) append32(b, i < 2 ? 64 : 0);
    append16(b, components);
    for (Uint32 c = 0; c < components; ++c) b.insert(b.end(), {Uint8(precision - 1), 1, 1});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The code stream in a JP2 file: signature, file type and header boxes, then 'jp2c'.
Bytes jp2File(const Bytes& codeStream)
{
    Bytes b = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    b.insert(b.end(), {0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    b.insert(b.end(), {0, 0, 0, 8, 'j', 'p', '2', 'h'});
    append32(b, static_cast<Uint32>(8 + codeStream.size()));
    b.insert(b.end(), {'j', 'p', '2', 'c'});
    b.insert(b.end(), codeStream.begin(), codeStream.end());
    return b;
}

// A PackBits segment that decodes to `length` bytes of `value`: repeat runs of 128 and
// less, a literal run for a last single byte.
Bytes packBits(size_t length, Uint8 value = 7)
{
    Bytes b;
    for (; length >= 2; length -= std::min<size_t>(length, 128))
        b.insert(b.end(), {Uint8(257 - std::min<size_t>(length, 128)), value});
    if (length == 1) b.insert(b.end(), {0x00, value});
    return b;
}

// An RLE frame: its header (the segment count and offsets), then the segments.
Bytes rleFrame(const std::vector<Bytes>& segments)
{
    Bytes b(64, 0);
    b[0] = Uint8(segments.size());
    Uint32 offset = 64;
    for (size_t s = 0; s < segments.size(); ++s) {
        for (int i = 0; i < 4; ++i) b[4 + 4 * s + i] = Uint8(offset >> (8 * i));
        offset += static_cast<Uint32>(segments[s].size());
        b.insert(b.end(), segments[s].begin(), segments[s].end());
    }
    return b;
}

// An RLE frame of `segments` segments of `length` bytes each, padded to even length.
Bytes rleFrame(Uint32 segments, size_t length)
{
    Bytes frame = rleFrame(std::vector<Bytes>(segments, packBits(length)));
    if (frame.size() % 2) frame.push_back(0);
    return frame;
}

// Bytes [from, to) of b.
Bytes slice(const Bytes& b, size_t from, size_t to)
{
    return Bytes(b.begin() + from, b.begin() + std::min(to, b.size()));
}

Bytes join(const Bytes& a, const Bytes& b)
{
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// The offset table entries of frames beginning at the given fragments (from 0).
Bytes offsetTable(const std::vector<Bytes>& fragments, const std::vector<size_t>& firstFragments)
{
    std::vector<Uint32> starts = {0};
    for (const Bytes& fragment : fragments) starts.push_back(starts.back() + itemSize(fragment));
    Bytes table;
    for (size_t first : firstFragments)
        for (int i = 0; i < 4; ++i) table.push_back(Uint8(starts[first] >> (8 * i)));
    return table;
}

OFCondition checkNative(const Attributes& a, Uint64 length)
{
    return pixelcheck::checkNativePixelData(*datasetWith(a), length);
}

OFCondition checkEncapsulated(const Attributes& a, E_TransferSyntax xfer, const std::vector<Bytes>& fragments,
                              const Bytes& offsets = {})
{
    return pixelcheck::checkEncapsulatedPixelData(*datasetWith(a), *sequenceOf(fragments, offsets), xfer);
}

TEST(PixelDataCheck, NativePixelDataMustHoldWhatTheAttributesSay)
{
    struct Case {
        const char* name;
        Attributes attributes;
        Uint64 length;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", {64, 64, 1, 16, nullptr}, 8192, true},
        {"padded", {3, 3, 1, 8, nullptr}, 10, true},
        {"one byte short", {64, 64, 1, 16, nullptr}, 8191, false},
        {"100 bytes of 64x64", {64, 64, 1, 16, nullptr}, 100, false},
        {"frames count", {4, 4, 3, 8, "5"}, 4 * 4 * 3 * 5, true},
        {"a frame short", {4, 4, 3, 8, "5"}, 4 * 4 * 3 * 4, false},
        {"no or zero frames mean one", {4, 4, 1, 8, "0"}, 16, true},
        {"1 bit rounds up", {10, 10, 1, 1, nullptr}, 13, true},
        {"1 bit short", {10, 10, 1, 1, nullptr}, 12, false},
        {"32 bits", {64, 64, 1, 32, nullptr}, 100, false},
        {"forged", {65535, 65535, 1, 16, nullptr}, 100, false},
        // 2^32 x 3 x 32 bits x 2^31 frames: past 64 bits.
        {"beyond 64 bits", {65535, 65535, 3, 32, "2147483647"}, 0xFFFFFFFF, false},
        {"no rows", {0, 64, 1, 16, nullptr}, 8192, false},
        // Two samples a pixel, as the toolkit's image layer reads them.
        {"YBR_FULL_422", {48, 64, 3, 8, nullptr, "YBR_FULL_422"}, 48 * 64 * 2, true},
        {"YBR_PARTIAL_422, 3 frames", {48, 64, 3, 8, "3", "YBR_PARTIAL_422"}, 48 * 64 * 2 * 3, true},
        {"YBR_FULL_422 a byte short", {48, 64, 3, 8, nullptr, "YBR_FULL_422"}, 48 * 64 * 2 - 1, false},
        {"YBR_FULL", {48, 64, 3, 8, nullptr, "YBR_FULL"}, 48 * 64 * 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OFCondition cond = checkNative(c.attributes, c.length);
        EXPECT_EQ(cond.good(), c.accepted) << cond.text();
        if (!c.accepted) EXPECT_TRUE(pixelcheck::isPixelDataRefusal(cond));
    }
    EXPECT_NE(std::string(checkNative({64, 64, 1, 16, nullptr}, 100).text()).find("100 bytes, 8192 needed"),
              std::string::npos);
}

TEST(PixelDataCheck, FrameHeadersMustAgreeWithTheAttributes)
{
    const Attributes gray16 = {64, 48, 1, 16, nullptr};
    const Attributes colour8 = {64, 48, 3, 8, nullptr};
    struct Case {
        const char* name;
        Attributes attributes;
        E_TransferSyntax xfer;
        std::vector<Bytes> fragments;
        bool accepted;
    };
    const Bytes jpeg12 = jpegHeader(0xC1, 12, 64, 48, 1);
    const Case cases[] = {
        {"JPEG lossy of 12 bits in 16", gray16, EXS_JPEGProcess2_4, {jpeg12}, true},
        {"JPEG lossless", gray16, EXS_JPEGProcess14SV1, {jpegHeader(0xC3, 16, 64, 48, 1)}, true},
        {"JPEG colour", colour8, EXS_JPEGProcess1, {jpegHeader(0xC0, 8, 64, 48, 3)}, true},
        {"JPEG header over two fragments", gray16, EXS_JPEGProcess2_4,
         {Bytes(jpeg12.begin(), jpeg12.begin() + 14), Bytes(jpeg12.begin() + 14, jpeg12.end())}, true},
        {"JPEG rows raised", {65535, 48, 1, 16, nullptr}, EXS_JPEGProcess2_4, {jpeg12}, false},
        {"JPEG columns raised", {64, 65535, 1, 16, nullptr}, EXS_JPEGProcess2_4, {jpeg12}, false},
        {"JPEG samples", {64, 48, 3, 16, nullptr}, EXS_JPEGProcess2_4, {jpeg12}, false},
        {"JPEG precision above the cell", {64, 48, 1, 8, nullptr}, EXS_JPEGProcess2_4, {jpeg12}, false},
        {"JPEG without frame header", gray16, EXS_JPEGProcess2_4, {Bytes{0xFF, 0xD8, 0xFF, 0xD9}}, false},
        {"not JPEG", gray16, EXS_JPEGProcess2_4, {Bytes(100, 0x5A)}, false},
        {"JPEG-LS", gray16, EXS_JPEGLSLossless, {jpegHeader(0xF7, 16, 64, 48, 1)}, true},
        {"JPEG-LS raised", {65535, 65535, 1, 16, nullptr}, EXS_JPEGLSLossless, {jpegHeader(0xF7, 16, 64, 48, 1)},
         false},
        {"JPEG 2000", gray16, EXS_JPEG2000LosslessOnly, {j2kHeader(12, 64, 48, 1)}, true},
        {"JPEG 2000 in a JP2 file", colour8, EXS_JPEG2000, {jp2File(j2kHeader(8, 64, 48, 3))}, true},
        {"JPEG 2000 raised", {65535, 48, 1, 16, nullptr}, EXS_JPEG2000, {j2kHeader(12, 64, 48, 1)}, false},
        {"JPEG 2000 precision", {64, 48, 1, 8, nullptr}, EXS_JPEG2000, {j2kHeader(12, 64, 48, 1)}, false},
        {"RLE", gray16, EXS_RLELossless, {rleFrame(2, 64 * 48)}, true},
        {"RLE colour", colour8, EXS_RLELossless, {rleFrame(3, 64 * 48)}, true},
        {"RLE segments", gray16, EXS_RLELossless, {rleFrame(1, 64 * 48)}, false},
        {"RLE raised", {65535, 65535, 1, 16, nullptr}, EXS_RLELossless, {rleFrame(2, 64 * 48)}, false},
        {"RLE short header", gray16, EXS_RLELossless, {Bytes(10, 2)}, false},
        {"more frames than fragments", {64, 48, 1, 16, "3"}, EXS_JPEGProcess2_4, {jpeg12, jpeg12}, false},
        {"no fragments", gray16, EXS_JPEGProcess2_4, {}, false},
        {"a syntax whose headers are not read", gray16, EXS_MPEG2MainProfileAtMainLevel, {Bytes(10, 0)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OFCondition cond = checkEncapsulated(c.attributes, c.xfer, c.fragments);
        EXPECT_EQ(cond.good(), c.accepted) << cond.text();
        if (!c.accepted) EXPECT_TRUE(pixelcheck::isPixelDataRefusal(cond));
    }
}

// Each segment must decode to exactly Rows x Columns bytes, counted from its control
// bytes as the toolkit's decoder counts them: it fills a short segment with zeros and
// cuts a long one.
TEST(PixelDataCheck, RleSegmentsDecodeToRowsTimesColumns)
{
    const Attributes gray8 = {64, 48, 1, 8, nullptr};
    const size_t pixels = 64 * 48;
    // 128 as a control byte repeats the next byte 129 times in the toolkit's decoder.
    Bytes repeat129 = packBits(pixels - 129);
    repeat129.insert(repeat129.end(), {0x80, 9});
    Bytes literals;
    for (size_t n = 0; n < pixels; n += 128) {
        literals.push_back(127);
        literals.insert(literals.end(), 128, 5);
    }
    struct Case {
        const char* name;
        Bytes segment;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", packBits(pixels), true},
        {"literal runs", literals, true},
        {"a pad byte after the runs", join(join(packBits(pixels - 2), {0x01, 5, 6}), {0x00}), true},
        {"128 repeats 129 times", repeat129, true},
        {"one byte short", packBits(pixels - 1), false},
        {"one byte long", packBits(pixels + 1), false},
        {"a literal run cut short", slice(literals, 0, literals.size() - 2), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OFCondition cond = checkEncapsulated(gray8, EXS_RLELossless, {rleFrame({c.segment})});
        EXPECT_EQ(cond.good(), c.accepted) << cond.text();
    }
    // A segment that is not the last ends where the next begins.
    const Attributes colour8 = {64, 48, 3, 8, nullptr};
    EXPECT_TRUE(checkEncapsulated(colour8, EXS_RLELossless, {rleFrame(3, pixels)}).good());
    const OFCondition shortMiddle = checkEncapsulated(
        colour8, EXS_RLELossless, {rleFrame({packBits(pixels), packBits(pixels - 1), packBits(pixels)})});
    EXPECT_NE(std::string(shortMiddle.text()).find("segment 2 decodes to 3071 bytes"), std::string::npos)
        << shortMiddle.text();
}

// A frame is read from the fragments its decoder reads it from, in the order the
// decoder's whole-image decode takes them.
TEST(PixelDataCheck, FramesAreReadWhereTheDecoderReadsThem)
{
    const Attributes three = {64, 48, 1, 16, "3"};
    const Attributes two = {64, 48, 1, 16, "2"};
    const Bytes jpeg = jpegHeader(0xC1, 12, 64, 48, 1);
    const Bytes small = jpegHeader(0xC1, 12, 8, 8, 1);
    const Bytes jpeg1 = slice(jpeg, 0, 10), jpeg2 = slice(jpeg, 10, jpeg.size());
    const Bytes small1 = slice(small, 0, 10), small2 = slice(small, 10, small.size());
    const Bytes jpegLs = jpegHeader(0xF7, 16, 64, 48, 1);
    const Bytes ls1 = slice(jpegLs, 0, 10), ls2 = slice(jpegLs, 10, jpegLs.size());
    const Bytes smallLs = jpegHeader(0xF7, 16, 8, 8, 1);
    const Bytes j2k = j2kHeader(12, 64, 48, 1);
    const Bytes k1 = slice(j2k, 0, 20), k2 = slice(j2k, 20, j2k.size());
    const Bytes smallJ2k = j2kHeader(12, 8, 8, 1);
    const Bytes rle = rleFrame(2, 64 * 48);
    const Bytes r1 = slice(rle, 0, 70), r2 = slice(rle, 70, rle.size());
    // 46 bytes of runs, a literal run of 2 (3 bytes), then 128 as a control byte: 129 more.
    const Bytes run129 = rleFrame({join(join(packBits(64 * 48 - 131), {0x01, 5, 6}), {0x80, 9})});
    // An APP1 segment holding an end of image marker, then the frame header.
    Bytes hidden = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD9};
    hidden.insert(hidden.end(), jpeg.begin() + 10, jpeg.end());
    // Scan data with a stuffed FF 00 and a restart marker before the end of image.
    Bytes scanned = slice(jpeg, 0, jpeg.size() - 2);
    scanned.insert(scanned.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0xFF, 0x00,
                                   0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9});
    const Bytes none;
    struct Case {
        const char* name;
        Attributes attributes;
        E_TransferSyntax xfer;
        std::vector<Bytes> fragments;
        std::vector<size_t> tableFrames;  // first fragments of the offset table's frames
        bool accepted;
    };
    const E_TransferSyntax jpegXfer = EXS_JPEGProcess2_4, lsXfer = EXS_JPEGLSLossless, j2kXfer = EXS_JPEG2000;
    const Case cases[] = {
        // The JPEG decoders read each frame from the fragment after the previous one's end of image.
        {"JPEG, a fragment each", three, jpegXfer, {jpeg, jpeg, jpeg}, {}, true},
        {"JPEG, two fragments each, no table", three, jpegXfer, {jpeg1, jpeg2, jpeg1, jpeg2, jpeg1, jpeg2}, {}, true},
        {"JPEG, small second frame, no table", three, jpegXfer, {jpeg1, jpeg2, small1, small2, jpeg1, jpeg2}, {},
         false},
        {"JPEG, the table names a decoy", two, jpegXfer, {jpeg, small, jpeg}, {0, 2}, false},
        {"JPEG, the table names the first frame's second fragment", two, jpegXfer, {jpeg1, jpeg2, jpeg1, jpeg2},
         {0, 1}, true},
        {"JPEG, an empty fragment after the first frame", two, jpegXfer, {jpeg, none, jpeg}, {}, false},
        {"JPEG, an empty fragment within a frame", two, jpegXfer, {jpeg1, none, jpeg2, jpeg}, {}, false},
        {"JPEG, no end of image in the last frame", two, jpegXfer, {jpeg, slice(jpeg, 0, jpeg.size() - 2)}, {},
         false},
        {"JPEG, bytes after the end of image", two, jpegXfer, {join(jpeg, {0x12, 0x34}), jpeg}, {}, true},
        {"JPEG, an end of image marker inside a segment", two, jpegXfer, {hidden, jpeg}, {}, true},
        {"JPEG, scan data", two, jpegXfer, {scanned, jpeg}, {}, true},
        {"JPEG, headerless second frame", two, jpegXfer, {jpeg, Bytes(20, 0x5A)}, {}, false},
        // The JPEG-LS decoder: one fragment each, the table's next frame, or the next SOI.
        {"JPEG-LS, a fragment each, second empty", three, lsXfer, {jpegLs, none, jpegLs}, {}, false},
        {"JPEG-LS, two fragments each, no table", three, lsXfer, {ls1, ls2, ls1, ls2, ls1, ls2}, {}, true},
        {"JPEG-LS, two fragments each, table", three, lsXfer, {ls1, ls2, ls1, ls2, ls1, ls2}, {0, 2, 4}, true},
        {"JPEG-LS, the table names a decoy", two, lsXfer, {jpegLs, smallLs, jpegLs}, {0, 2}, true},
        {"JPEG-LS, no table, small second frame", two, lsXfer, {jpegLs, smallLs, jpegLs}, {}, false},
        {"JPEG-LS, an empty fragment before the next SOI", two, lsXfer, {ls1, none, ls2, jpegLs}, {}, false},
        {"JPEG-LS, the last frame takes the rest", two, lsXfer, {jpegLs, jpegLs, none, Bytes(6, 1)}, {}, true},
        // Our JPEG 2000 decoder: the same rules, with its own code stream start.
        {"JPEG 2000, two fragments each, no table", three, j2kXfer, {k1, k2, k1, k2, k1, k2}, {}, true},
        {"JPEG 2000, two fragments each, table", three, j2kXfer, {k1, k2, k1, k2, k1, k2}, {0, 2, 4}, true},
        {"JPEG 2000, no table, small second frame", two, j2kXfer, {j2k, smallJ2k, j2k}, {}, false},
        {"JPEG 2000, a short fragment before the next code stream", two, j2kXfer, {k1, Bytes(2, 1), k2, j2k}, {},
         false},
        // The RLE decoder: frames one after the other, segments running on into fragments.
        {"RLE, two fragments each, no table", two, EXS_RLELossless, {r1, r2, r1, r2}, {}, true},
        {"RLE, header split", two, EXS_RLELossless, {slice(rle, 0, 40), slice(rle, 40, rle.size()), rle}, {},
         false},
        {"RLE, second frame short", two, EXS_RLELossless, {rle, rleFrame(2, 64 * 47)}, {}, false},
        {"RLE, second frame missing", two, EXS_RLELossless, {r1, r2}, {}, false},
        // The decoder forgets a repeat run of 129 (control byte 128) cut by a fragment's end.
        {"RLE, a run of 129 across fragments", {64, 48, 1, 8, nullptr}, EXS_RLELossless,
         {slice(run129, 0, 64 + 40), slice(run129, 64 + 40, run129.size())}, {}, true},
        {"RLE, a run of 129 cut after its control byte", {64, 48, 1, 8, nullptr}, EXS_RLELossless,
         {slice(run129, 0, 64 + 50), slice(run129, 64 + 50, run129.size())}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OFCondition cond =
            checkEncapsulated(c.attributes, c.xfer, c.fragments, offsetTable(c.fragments, c.tableFrames));
        EXPECT_EQ(cond.good(), c.accepted) << cond.text();
        if (!c.accepted) EXPECT_TRUE(pixelcheck::isPixelDataRefusal(cond));
    }
}

// One frame alone, as the image layer asks for it: from the fragment it names, or
// where the toolkit's determineStartFragment finds the frame.
TEST(PixelDataCheck, OneFrameIsReadWhereTheDecoderFindsIt)
{
    const Attributes three = {64, 48, 1, 16, "3"};
    const Bytes good = jpegHeader(0xC1, 12, 64, 48, 1);
    const Bytes raised = jpegHeader(0xC1, 12, 65, 48, 1);
    const Bytes good1 = slice(good, 0, 10), good2 = slice(good, 10, good.size());
    const auto frame = [&three](const std::vector<Bytes>& fragments, std::vector<size_t> tableFrames, Uint32 n,
                                Uint32 start) {
        auto dataset = datasetWith(three);
        auto pixels = sequenceOf(fragments, offsetTable(fragments, tableFrames));
        return pixelcheck::checkEncapsulatedFrame(*dataset, *pixels, EXS_JPEGProcess2_4, n, start).good();
    };
    EXPECT_TRUE(frame({good, raised, good}, {}, 0, 0));
    EXPECT_FALSE(frame({good, raised, good}, {}, 1, 0));
    EXPECT_TRUE(frame({good, raised, good}, {}, 1, 3));  // the caller's start is taken
    // Several fragments a frame: the offset table or nothing.
    const std::vector<Bytes> split = {good1, good2, good1, good2, good1, good2};
    EXPECT_TRUE(frame(split, {0, 2, 4}, 2, 0));
    EXPECT_FALSE(frame(split, {}, 2, 0));
    EXPECT_FALSE(frame(split, {0, 1, 4}, 1, 0));  // a start in the middle of a frame
    EXPECT_TRUE(frame(split, {}, 2, 5));

    // RLE: the frame's segments within its one fragment.
    const Attributes rleTwo = {64, 48, 1, 8, "2"};
    auto dataset = datasetWith(rleTwo);
    const Bytes rle = rleFrame(1, 64 * 48);
    auto whole = sequenceOf({rle, rle});
    EXPECT_TRUE(pixelcheck::checkEncapsulatedFrame(*dataset, *whole, EXS_RLELossless, 1, 0).good());
    auto split2 = sequenceOf({slice(rle, 0, 70), slice(rle, 70, rle.size()), rle});
    EXPECT_FALSE(pixelcheck::checkEncapsulatedFrame(*dataset, *split2, EXS_RLELossless, 0, 1).good());
}

// Every decoder allocates the whole image before the first frame: no more than native
// pixel data can hold (0xFFFFFFFE bytes), in whole bytes a sample.
TEST(PixelDataCheck, DecodedImageMustFitNativePixelData)
{
    struct Case {
        const char* name;
        Attributes attributes;
        Uint32 frames;
        E_TransferSyntax xfer;
        Bytes frame;
        bool accepted;
    };
    const Bytes jpegLs = jpegHeader(0xF7, 16, 512, 512, 1);
    const Bytes jpeg12 = jpegHeader(0xC1, 12, 512, 512, 1);
    const Case cases[] = {
        // 8191 x 512 x 512 x 2 = 4294443008 bytes; 8193 frames wrap in 32 bits to one.
        {"JPEG-LS 8191 frames", {512, 512, 1, 16, "8191"}, 8191, EXS_JPEGLSLossless, jpegLs, true},
        {"JPEG-LS 8193 frames", {512, 512, 1, 16, "8193"}, 8193, EXS_JPEGLSLossless, jpegLs, false},
        // Twelve bits allocated: two bytes a sample (10000 x 262144 x 1.5 bytes would fit).
        {"12 bits allocated", {512, 512, 1, 12, "10000"}, 10000, EXS_JPEGProcess2_4, jpeg12, false},
        // More than 8 bits stored in 8 allocated: the JPEG-LS decoder's two bytes a sample.
        {"16 bits stored in 8", {512, 512, 1, 8, "16383", nullptr, 16}, 16383, EXS_JPEGLSLossless,
         jpegHeader(0xF7, 8, 512, 512, 1), false},
        {"8 bits", {512, 512, 1, 8, "16383", nullptr, 8}, 16383, EXS_JPEGLSLossless, jpegHeader(0xF7, 8, 512, 512, 1),
         true},
        {"no header read", {512, 512, 1, 16, "8193"}, 8193, EXS_MPEG2MainProfileAtMainLevel, Bytes(10, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OFCondition cond = checkEncapsulated(c.attributes, c.xfer, std::vector<Bytes>(c.frames, c.frame));
        EXPECT_EQ(cond.good(), c.accepted) << cond.text();
        if (!c.accepted)
            EXPECT_NE(std::string(cond.text()).find("more than native pixel data can hold"), std::string::npos)
                << cond.text();
    }
}

// The items are walked once and the offset table read once: 10,000 frames in two
// fragments each are checked at once (a seek from the first item for every frame
// through the table takes hours).
TEST(PixelDataCheck, TenThousandFramesAreCheckedInOnePass)
{
    const Attributes frames = {1, 1, 1, 16, "10000"};
    const Bytes jpeg = jpegHeader(0xC3, 16, 1, 1, 1);
    const Bytes jpegLs = jpegHeader(0xF7, 16, 1, 1, 1);
    const Bytes j2k = j2kHeader(16, 1, 1, 1);
    const Bytes rle = rleFrame(2, 1);
    const struct {
        E_TransferSyntax xfer;
        Bytes frame;
    } kinds[] = {{EXS_JPEGProcess14SV1, jpeg}, {EXS_JPEGLSLossless, jpegLs}, {EXS_JPEG2000, j2k},
                 {EXS_RLELossless, rle}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(DcmXfer(kind.xfer).getXferName());
        std::vector<Bytes> fragments;
        std::vector<size_t> firsts;
        // The RLE decoder takes the header from the first fragment alone.
        const size_t cut = kind.xfer == EXS_RLELossless ? 64 : kind.frame.size() / 2 & ~size_t(1);
        for (int n = 0; n < 10000; ++n) {
            firsts.push_back(fragments.size());
            fragments.push_back(slice(kind.frame, 0, cut));
            fragments.push_back(slice(kind.frame, cut, kind.frame.size()));
        }
        auto dataset = datasetWith(frames);
        auto pixels = sequenceOf(fragments, offsetTable(fragments, firsts));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(pixelcheck::checkEncapsulatedPixelData(*dataset, *pixels, kind.xfer).good());
        // The RLE decoder decodes a frame alone from one fragment only.
        for (Uint32 frame = 0; frame < 10000 && kind.xfer != EXS_RLELossless; frame += 999)
            EXPECT_TRUE(pixelcheck::checkEncapsulatedFrame(*dataset, *pixels, kind.xfer, frame, 0).good()) << frame;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Generous: well under a tenth of a second here.
        EXPECT_LT(seconds, 10.0);
    }
}

}  // namespace
