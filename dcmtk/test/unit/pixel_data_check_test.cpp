#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <memory>
#include <string>
#include <vector>

#include "pixelcheck/PixelDataCheck.h"

namespace {

using Bytes = std::vector<Uint8>;

struct Attributes {
    Uint16 rows, columns, samples, bitsAllocated;
    const char* frames;  // Number of Frames as written, or nullptr for none
};

std::unique_ptr<DcmDataset> datasetWith(const Attributes& a)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertUint16(DCM_Rows, a.rows);
    dataset->putAndInsertUint16(DCM_Columns, a.columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, a.samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, a.bitsAllocated);
    if (a.frames != nullptr) dataset->putAndInsertString(DCM_NumberOfFrames, a.frames);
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

// An RLE header with the given segment count, followed by `data` bytes.
Bytes rleFrame(Uint32 segments, size_t data)
{
    Bytes b(64 + data, 0);
    b[0] = Uint8(segments);
    for (Uint32 s = 0; s < segments && s < 15; ++s) b[4 + 4 * s] = Uint8(64 + s);
    return b;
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
        {"RLE", gray16, EXS_RLELossless, {rleFrame(2, 100)}, true},
        {"RLE colour", colour8, EXS_RLELossless, {rleFrame(3, 200)}, true},
        {"RLE colour from too few bytes", colour8, EXS_RLELossless, {rleFrame(3, 100)}, false},
        {"RLE segments", gray16, EXS_RLELossless, {rleFrame(1, 100)}, false},
        // 65535 x 65535 bytes per segment from 100 bytes: 64 bytes at most from each 1.
        {"RLE raised", {65535, 65535, 1, 16, nullptr}, EXS_RLELossless, {rleFrame(2, 100)}, false},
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

TEST(PixelDataCheck, EveryFrameThatCanBeLocatedIsChecked)
{
    const Attributes threeFrames = {64, 48, 1, 16, "3"};
    const Bytes good = jpegHeader(0xC1, 12, 64, 48, 1);
    const Bytes raised = jpegHeader(0xC1, 12, 65, 48, 1);
    // One fragment per frame: the third is checked too.
    EXPECT_TRUE(checkEncapsulated(threeFrames, EXS_JPEGProcess2_4, {good, good, good}).good());
    const OFCondition third = checkEncapsulated(threeFrames, EXS_JPEGProcess2_4, {good, good, raised});
    EXPECT_TRUE(third.bad());
    EXPECT_NE(std::string(third.text()).find("frame 3"), std::string::npos) << third.text();

    // Two fragments per frame, found through the offset table.
    const Bytes half1(good.begin(), good.begin() + 10), half2(good.begin() + 10, good.end());
    const Uint32 frameBytes = itemSize(half1) + itemSize(half2);
    Bytes offsets;
    for (Uint32 f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i) offsets.push_back(Uint8((f * frameBytes) >> (8 * i)));
    const Bytes rhalf1(raised.begin(), raised.begin() + 10), rhalf2(raised.begin() + 10, raised.end());
    EXPECT_TRUE(checkEncapsulated(threeFrames, EXS_JPEGProcess2_4, {half1, half2, half1, half2, half1, half2}, offsets)
                    .good());
    EXPECT_TRUE(
        checkEncapsulated(threeFrames, EXS_JPEGProcess2_4, {half1, half2, rhalf1, rhalf2, half1, half2}, offsets)
            .bad());
    // Without a table only the first frame can be found without decoding.
    EXPECT_TRUE(checkEncapsulated(threeFrames, EXS_JPEGProcess2_4, {half1, half2, rhalf1, rhalf2, half1, half2})
                    .good());

    // One frame alone, as the image layer asks for it.
    auto dataset = datasetWith(threeFrames);
    auto pixels = sequenceOf({good, raised, good});
    EXPECT_TRUE(pixelcheck::checkEncapsulatedFrame(*dataset, *pixels, EXS_JPEGProcess2_4, 0).good());
    EXPECT_TRUE(pixelcheck::checkEncapsulatedFrame(*dataset, *pixels, EXS_JPEGProcess2_4, 1).bad());
}

}  // namespace
