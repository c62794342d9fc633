// Times the pixel data check alone on pixel sequences of many 1x1 frames, each frame in
// two fragments with an offset table, for each syntax whose frames it reads: the whole
// image as the decoder's decode reads it, and every frame as the image layer asks for
// them one at a time (from the fragment after the previous frame, as it passes it).
//
//   pixel_check_bench [frame counts...]   (default: 1000 4000 10000)

#include "pixelcheck/PixelDataCheck.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<Uint8>;
using Clock = std::chrono::steady_clock;

// A JPEG (marker) or JPEG-LS frame header of one 16-bit 1x1 component, then EOI.
Bytes jpegFrame(Uint8 marker)
{
    return {0xFF, 0xD8, 0xFF, marker, 0x00, 0x0B, 16, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9, 0};
}

Bytes j2kFrame()
{
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    b.resize(b.size() + 24, 0);
    b.insert(b.end(), {0, 1, 15, 1, 1, 0xFF, 0xD9, 0});
    b[27] = 1;  // tile size 1 x 1
    b[31] = 1;
    return b;
}

// Two segments of one byte each.
Bytes rleFrame()
{
    Bytes b(64, 0);
    b[0] = 2;
    b[4] = 64;
    b[8] = 66;
    b.insert(b.end(), {0, 7, 0, 7});
    return b;
}

std::unique_ptr<DcmPixelSequence> sequenceOf(const Bytes& frame, size_t cut, unsigned long frames)
{
    auto pixels = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
    Bytes table;
    const Uint32 frameBytes = static_cast<Uint32>(16 + frame.size());
    for (unsigned long n = 0; n < frames; ++n)
        for (int i = 0; i < 4; ++i) table.push_back(Uint8((n * frameBytes) >> (8 * i)));
    const auto add = [&pixels](const Uint8* bytes, size_t length) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(bytes, static_cast<Uint32>(length));
        pixels->insert(item);
    };
    add(table.data(), table.size());
    for (unsigned long n = 0; n < frames; ++n) {
        add(frame.data(), cut);
        add(frame.data() + cut, frame.size() - cut);
    }
    return pixels;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv)
{
    std::vector<unsigned long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {1000, 4000, 10000};
    const struct {
        const char* name;
        E_TransferSyntax xfer;
        Bytes frame;
        size_t cut;
    } kinds[] = {{"JPEG lossless", EXS_JPEGProcess14SV1, jpegFrame(0xC3), 10},
                 {"JPEG-LS", EXS_JPEGLSLossless, jpegFrame(0xF7), 10},
                 {"JPEG 2000", EXS_JPEG2000LosslessOnly, j2kFrame(), 20},
                 {"RLE", EXS_RLELossless, rleFrame(), 64}};
    std::printf("syntax | frames | whole image ms | every frame alone ms\n");
    for (const auto& kind : kinds) {
        for (unsigned long frames : counts) {
            DcmDataset dataset;
            dataset.putAndInsertUint16(DCM_Rows, 1);
            dataset.putAndInsertUint16(DCM_Columns, 1);
            dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
            dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
            dataset.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
            auto pixels = sequenceOf(kind.frame, kind.cut, frames);

            auto start = Clock::now();
            const OFCondition whole = pixelcheck::checkEncapsulatedPixelData(dataset, *pixels, kind.xfer);
            const double wholeSeconds = secondsSince(start);
            if (whole.bad()) {
                std::fprintf(stderr, "%s: %s\n", kind.name, whole.text());
                return 1;
            }
            // The RLE decoder decodes a frame alone from one fragment only.
            std::string alone = "-";
            if (kind.xfer != EXS_RLELossless) {
                start = Clock::now();
                for (unsigned long n = 0; n < frames; ++n) {
                    const OFCondition cond = pixelcheck::checkEncapsulatedFrame(
                        dataset, *pixels, kind.xfer, static_cast<Uint32>(n), static_cast<Uint32>(1 + 2 * n));
                    if (cond.bad()) {
                        std::fprintf(stderr, "%s frame %lu: %s\n", kind.name, n + 1, cond.text());
                        return 1;
                    }
                }
                alone = std::to_string(static_cast<long>(secondsSince(start) * 1000));
            }
            std::printf("%s | %lu | %.1f | %s\n", kind.name, frames, wholeSeconds * 1000, alone.c_str());
        }
    }
    return 0;
}
