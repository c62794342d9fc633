/*
 *  Times the JPEG 2000 codec alone (DcmDataset::chooseRepresentation) beside
 *  opj_compress and opj_decompress on the same samples, one thread each, and
 *  then decodes the frames of the multi-frame sample on several threads.
 *
 *  Usage: dcmj2k_bench [threads [runs]]   (defaults: the number of processors, 3;
 *  each figure is the best of the runs)
 */
#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcparam.h"
#include "dcmj2k/djdecode.h"
#include "dcmj2k/djencode.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One test image. Its frames follow one another in pixels, each one
// rows*columns*samples*bitsAllocated/8 bytes long.
struct Sample
{
  std::string name;
  Uint16 rows, columns, samples, bitsAllocated, bitsStored;
  Uint32 frames;
  std::vector<Uint8> pixels; // little endian, interleaved colour
};

// Smooth anatomy-like structures with sensor noise, so that the coding works as on real images.
Sample makeSample(const std::string &name, Uint16 rows, Uint16 columns, Uint16 samples, Uint16 bitsAllocated,
                  Uint16 bitsStored, Uint32 frames)
{
  Sample s{name, rows, columns, samples, bitsAllocated, bitsStored, frames, {}};
  // One byte per sample for 8-bit samples, two for 16-bit.
  const size_t bytes = bitsAllocated / 8;
  s.pixels.resize(size_t(rows) * columns * samples * frames * bytes);
  // The largest stored value: 4095 for 12 bits, 65535 for 16.
  const double top = double((1u << bitsStored) - 1);
  Uint32 seed = 2024;
  size_t i = 0;
  for (Uint32 f = 0; f < frames; ++f)
    for (Uint16 y = 0; y < rows; ++y)
      for (Uint16 x = 0; x < columns; ++x)
        for (Uint16 c = 0; c < samples; ++c, ++i)
        {
          // The fixed seed makes every call give identical pixels. That lets
          // decodeFramesInParallel compare its output with s.pixels.
          seed = seed * 1664525u + 1013904223u;
          // The noise spans about ±0.5% of top, about ±20 for 12 bits.
          const double noise = (double(seed >> 16) / 65536.0 - 0.5) * top * 0.01;
          // Waves of ±0.25 around 0.5 plus a central bump of up to 0.2. The clamp keeps the result
          // within 0 to top.
          const double shape = 0.5 + 0.25 * std::sin(x / (40.0 + c * 7) + f * 0.05) * std::cos(y / 33.0) +
                               0.2 * std::exp(-((x - columns / 2.0) * (x - columns / 2.0) +
                                                (y - rows / 2.0) * (y - rows / 2.0)) / (columns * rows / 8.0));
          const Uint32 v = Uint32(std::clamp(shape * top + noise, 0.0, top));
          // Writes the low byte first (little endian).
          for (size_t b = 0; b < bytes; ++b) s.pixels[i * bytes + b] = Uint8(v >> (8 * b));
        }
  return s;
}

// The caller owns the returned file; measure holds it in a unique_ptr.
DcmFileFormat *toDicom(const Sample &s)
{
  DcmFileFormat *file = new DcmFileFormat();
  DcmDataset *ds = file->getDataset();
  char uid[100];
  ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
  ds->putAndInsertUint16(DCM_SamplesPerPixel, s.samples);
  ds->putAndInsertString(DCM_PhotometricInterpretation, s.samples == 3 ? "RGB" : "MONOCHROME2");
  // Planar configuration 0 declares interleaved colour, matching the Sample layout.
  if (s.samples == 3) ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
  if (s.frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(s.frames).c_str());
  ds->putAndInsertUint16(DCM_Rows, s.rows);
  ds->putAndInsertUint16(DCM_Columns, s.columns);
  ds->putAndInsertUint16(DCM_BitsAllocated, s.bitsAllocated);
  ds->putAndInsertUint16(DCM_BitsStored, s.bitsStored);
  ds->putAndInsertUint16(DCM_HighBit, s.bitsStored - 1);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  if (s.bitsAllocated == 8) ds->putAndInsertUint8Array(DCM_PixelData, s.pixels.data(), Uint32(s.pixels.size()));
  else ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16 *>(s.pixels.data()), Uint32(s.pixels.size() / 2));
  return file;
}

double seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The time includes starting the process. Output is discarded, and any non-zero exit status ends
// the whole program.
double timeCommand(const std::string &command)
{
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
  {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds(start);
}

// Returns the pixel sequence of the JPEG 2000 lossless representation. It returns null when the
// dataset has none.
DcmPixelSequence *sequenceOf(DcmDataset *ds)
{
  DcmElement *element = nullptr;
  DcmPixelSequence *sequence = nullptr;
  ds->findAndGetElement(DCM_PixelData, element);
  static_cast<DcmPixelData *>(element)->getEncapsulatedRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
  return sequence;
}

Uint64 compressedBytes(DcmDataset *ds)
{
  DcmPixelSequence *sequence = sequenceOf(ds);
  Uint64 total = 0;
  // Starts at item 1 to skip the offset table in item 0.
  for (unsigned long i = 1; sequence && i < sequence->card(); ++i)
  {
    DcmPixelItem *item = nullptr;
    sequence->getItem(item, i);
    total += item->getLength();
  }
  return total;
}

struct Figures
{
  double ourEncode, ourDecode, toolEncode, toolDecode;
  Uint64 ourBytes, toolBytes;
};

// The tool side runs first, then the codec, which encodes, saves name.dcm, reloads it, and
// decodes. main and decodeFramesInParallel reuse that saved file.
Figures measure(const Sample &s, const fs::path &work)
{
  Figures f{};
  // OpenJPEG's tools: one raw file per frame, components one after the other.
  const fs::path raw = work / (s.name + "_raw"), coded = work / (s.name + "_j2k");
  for (const fs::path &p : {raw, coded}) fs::create_directories(p);
  const size_t bytes = s.bitsAllocated / 8, pixels = size_t(s.rows) * s.columns;
  for (Uint32 frame = 0; frame < s.frames; ++frame)
  {
    // Converts interleaved samples to planes. Source sample (i*samples+c) moves to (c*pixels+i):
    // for RGB, green of pixel 1 moves from sample 4 to sample pixels+1.
    std::vector<Uint8> planar(pixels * s.samples * bytes);
    const Uint8 *src = s.pixels.data() + frame * planar.size();
    for (size_t i = 0; i < pixels; ++i)
      for (size_t c = 0; c < s.samples; ++c)
        std::copy_n(src + (i * s.samples + c) * bytes, bytes, planar.data() + (c * pixels + i) * bytes);
    char name[32];
    std::snprintf(name, sizeof(name), "f%04u.rawl", frame);
    std::ofstream(raw / name, std::ios::binary).write(reinterpret_cast<const char *>(planar.data()), std::streamsize(planar.size()));
  }
  // "columns,rows,components,bits,u", for example "2048,2048,1,12,u" for the CT sample.
  const std::string format = std::to_string(s.columns) + "," + std::to_string(s.rows) + "," + std::to_string(s.samples) +
                             "," + std::to_string(s.bitsStored) + ",u";
  // With -ImgDir both tools write next to their input files.
  f.toolEncode = timeCommand("opj_compress -ImgDir '" + raw.string() + "' -OutFor J2K -F " + format +
                             " -mct 0 -threads 1");
  // Moving the codestreams into their own folder means opj_decompress reads only them. toolBytes
  // adds up the whole files.
  for (const auto &entry : fs::directory_iterator(raw))
    if (entry.path().extension() == ".J2K")
    {
      f.toolBytes += fs::file_size(entry.path());
      fs::rename(entry.path(), coded / entry.path().filename().replace_extension(".j2k"));
    }
  f.toolDecode = timeCommand("opj_decompress -ImgDir '" + coded.string() + "' -OutFor RAWL -threads 1");

  // The codec, through the toolkit.
  std::unique_ptr<DcmFileFormat> file(toDicom(s));
  auto start = std::chrono::steady_clock::now();
  if (file->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).bad())
  {
    std::fprintf(stderr, "encoding %s failed\n", s.name.c_str());
    std::exit(1);
  }
  // Building the dataset is excluded; only chooseRepresentation is timed.
  f.ourEncode = seconds(start);
  f.ourBytes = compressedBytes(file->getDataset());
  const std::string encoded = (work / (s.name + ".dcm")).string();
  file->saveFile(encoded.c_str(), EXS_JPEG2000LosslessOnly);

  DcmFileFormat reloaded;
  reloaded.loadFile(encoded.c_str());
  // The whole file is read into memory before the timer starts, so the decode time holds no file
  // reading.
  reloaded.loadAllDataIntoMemory();
  start = std::chrono::steady_clock::now();
  if (reloaded.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
  {
    std::fprintf(stderr, "decoding %s failed\n", s.name.c_str());
    std::exit(1);
  }
  f.ourDecode = seconds(start);
  return f;
}

// Decodes every frame with the codec's frame decoder, frames shared out over `threads` threads.
double decodeFramesInParallel(const std::string &encoded, const Sample &s, unsigned threads)
{
  DcmFileFormat file;
  file.loadFile(encoded.c_str());
  file.loadAllDataIntoMemory();
  DcmDataset *ds = file.getDataset();
  DcmPixelSequence *sequence = sequenceOf(ds);
  const DJPEG2KCodecParameter cp(J2KUC_Default, J2KPC_Restore, OFFalse);
  // For the cine sample this is 512*512*1*2 = 524,288 bytes per frame, or 52,428,800 bytes for 100
  // frames.
  const Uint32 frameSize = Uint32(s.rows) * s.columns * s.samples * (s.bitsAllocated / 8);
  std::vector<Uint8> output(size_t(frameSize) * s.frames);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Frames are dealt out in turn: with 4 threads, thread 1 decodes frames 1, 5, 9 and so on.
      for (Uint32 frame = t; frame < s.frames; frame += threads)
      {
        // Item 0 is the offset table, so frame n starts at item n+1. Each thread keeps its own
        // copy.
        Uint32 startFragment = frame + 1; // one fragment per frame
        if (DJPEG2KDecoderBase::decodeFrame(sequence, &cp, ds, frame, startFragment, output.data() + size_t(frame) * frameSize,
                                            frameSize, Sint32(s.frames), s.columns, s.rows, s.samples,
                                            s.bitsAllocated / 8).bad())
          std::fprintf(stderr, "frame %u failed\n", frame);
      }
    });
  for (std::thread &w : workers) w.join();
  const double elapsed = seconds(start);
  // A lossless round trip must reproduce the generated pixels byte for byte.
  if (!std::equal(output.begin(), output.end(), s.pixels.begin())) std::fprintf(stderr, "parallel decoding differs\n");
  return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
  // Cleared so that a thread count set in the environment does not change the runs.
  unsetenv("OPJ_NUM_THREADS");
  const unsigned threads = argc > 1 ? unsigned(std::atoi(argv[1])) : std::max(1u, std::thread::hardware_concurrency());
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // The codecs must be registered before any chooseRepresentation call can encode or decode JPEG
  // 2000.
  DJPEG2KDecoderRegistration::registerCodecs(J2KUC_Default, J2KPC_Restore, OFFalse);
  DJPEG2KEncoderRegistration::registerCodecs(OFFalse, 64, 64, OFTrue, 0, OFTrue, J2KUC_Default, OFFalse);

  char pattern[] = "/tmp/dcmj2k-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work(pattern);

  // The arguments are rows then columns, so the RGB sample has 768 rows of 1024 columns.
  const std::vector<Sample> samples = {
    makeSample("ct_2048x2048_12bit", 2048, 2048, 1, 16, 12, 1),
    makeSample("cine_100x512x512_16bit", 512, 512, 1, 16, 16, 100),
    makeSample("rgb_1024x768_8bit", 768, 1024, 3, 8, 8, 1),
  };
  std::printf("%-24s %9s %9s %6s | %9s %9s %6s | %11s %11s %7s\n", "sample", "enc ours", "opj", "ratio",
              "dec ours", "opj", "ratio", "bytes ours", "opj", "diff");
  for (const Sample &s : samples)
  {
    // The best of a few runs, so that other load on the machine counts less.
    Figures f = measure(s, work);
    // Each time is the minimum over the runs, taken independently; the byte counts come from the
    // first run.
    for (int run = 1; run < runs; ++run)
    {
      // Both folders are emptied so the next run starts without the previous files.
      fs::remove_all(work / (s.name + "_raw"));
      fs::remove_all(work / (s.name + "_j2k"));
      const Figures again = measure(s, work);
      f.ourEncode = std::min(f.ourEncode, again.ourEncode);
      f.ourDecode = std::min(f.ourDecode, again.ourDecode);
      f.toolEncode = std::min(f.toolEncode, again.toolEncode);
      f.toolDecode = std::min(f.toolDecode, again.toolDecode);
    }
    std::printf("%-24s %8.3fs %8.3fs %6.2f | %8.3fs %8.3fs %6.2f | %11llu %11llu %+6.2f%%\n", s.name.c_str(),
                f.ourEncode, f.toolEncode, f.ourEncode / f.toolEncode, f.ourDecode, f.toolDecode,
                f.ourDecode / f.toolDecode, (unsigned long long)f.ourBytes, (unsigned long long)f.toolBytes,
                100.0 * (double(f.ourBytes) - double(f.toolBytes)) / double(f.toolBytes));
    // Raw size over codec size; the CT sample's raw size is 2048*2048*2 = 8,388,608 bytes.
    std::printf("%-24s compression ratio %.2f : 1 (raw %zu bytes)\n", "", double(s.pixels.size()) / double(f.ourBytes),
                s.pixels.size());
  }

  // Reads the .dcm written by the last measure call for this sample.
  const Sample &cine = samples[1];
  const std::string encoded = (work / (cine.name + ".dcm")).string();
  double one = decodeFramesInParallel(encoded, cine, 1);
  double many = decodeFramesInParallel(encoded, cine, threads);
  for (int run = 1; run < runs; ++run)
  {
    one = std::min(one, decodeFramesInParallel(encoded, cine, 1));
    many = std::min(many, decodeFramesInParallel(encoded, cine, threads));
  }
  std::printf("\nframes in parallel (%s): 1 thread %.3fs, %u threads %.3fs, speed-up %.2fx\n", cine.name.c_str(), one,
              threads, many, one / many);

  // Removes the whole work folder; errors are ignored.
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
