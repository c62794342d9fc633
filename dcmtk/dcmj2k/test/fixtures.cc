/*
 *  Test fixtures of the JPEG 2000 codec.
 */
#include "fixtures.h"

#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcodece.h"
#include "dcmj2k/djcparam.h"
#include "dcmj2k/djdecode.h"
#include "dcmj2k/djencode.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcvrpobw.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace j2ktest {

// Creates a fresh directory under TMPDIR, or /tmp when TMPDIR is unset or empty; mkdtemp fills in
// the XXXXXX in place, hence the writable NUL-terminated copy. Throws when no directory can be
// made.
TempDir::TempDir()
{
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/dcmj2k-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir()
{
  // Errors go into this code instead of an exception, so the destructor never throws while the
  // tree is removed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int run(const std::string &command, std::string *output)
{
  // Standard error is joined to the output, so failure messages come back in the text.
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
  const int status = pclose(pipe);
  // The output is stored even when the command fails, so callers can put it into their messages.
  if (output) *output = text;
  // The exit code when the command ended normally; -1 when popen failed or the command ended
  // another way, such as by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<Uint8> readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<Uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::vector<Uint8> &bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<Uint8> makePixels(const ImageRecipe &recipe)
{
  // Samples are written little-endian, bitsAllocated / 8 bytes each.
  const size_t bytesPerSample = recipe.bitsAllocated / 8;
  const size_t samples = size_t(recipe.rows) * recipe.columns * recipe.samplesPerPixel * recipe.frames;
  std::vector<Uint8> bytes(samples * bytesPerSample);
  // Every value is taken modulo 2^bitsStored; x=2, y=1 in frame 0, sample 0, with no noise gives
  // 2*97 + 61 = 255, which 8 stored bits keep.
  const Uint64 range = Uint64(1) << recipe.bitsStored;
  Uint32 seed = 0;
  size_t i = 0;
  for (Uint32 f = 0; f < recipe.frames; ++f)
    for (Uint16 s = 0; s < recipe.samplesPerPixel; ++s)
      for (Uint16 y = 0; y < recipe.rows; ++y)
        for (Uint16 x = 0; x < recipe.columns; ++x, ++i)
        {
          // a hash of the sample index: white noise without the patterns of a plain LCG
          seed = Uint32(i) * 0x9E3779B9u + 12345u;
          seed = (seed ^ (seed >> 16)) * 0x85EBCA6Bu;
          seed = (seed ^ (seed >> 13)) * 0xC2B2AE35u;
          seed ^= seed >> 16;
          // Noise 0 gives a pure gradient; otherwise the hash modulo noise is added.
          const Uint64 noise = recipe.noise ? seed % recipe.noise : 0;
          Uint64 value = (Uint64(x) * 97 + Uint64(y) * 61 + f * 1013 + s * 331 + noise) % range;
          // Centres the range on zero: 8 stored bits turn 0..255 into -128..127, and upper bytes
          // written below carry the sign bits.
          if (recipe.pixelRepresentation) value = Uint64(Sint64(value) - Sint64(range / 2)); // two's complement
          if (recipe.overlayBit >= 0)
          {
            // Masking drops the sign bits of signed values, so the overlay bit above the stored
            // bits is not already set by sign extension.
            value &= range - 1;
            // The overlay rectangle runs from a quarter to half of each side: columns 16 to 31 of
            // a 64-wide image.
            if (x >= recipe.columns / 4 && x < recipe.columns / 2 && y >= recipe.rows / 4 && y < recipe.rows / 2)
              value |= Uint64(1) << recipe.overlayBit;
          }
          // planar layout per frame when asked, else interleaved
          size_t pixel = size_t(y) * recipe.columns + x;
          size_t frameSamples = size_t(recipe.rows) * recipe.columns * recipe.samplesPerPixel;
          // Planar configuration 1 puts each sample's plane after the other within a frame;
          // otherwise the samples of one pixel lie side by side.
          size_t index = f * frameSamples + (recipe.planarConfiguration == 1
                                               ? s * size_t(recipe.rows) * recipe.columns + pixel
                                               : pixel * recipe.samplesPerPixel + s);
          for (size_t b = 0; b < bytesPerSample; ++b)
            bytes[index * bytesPerSample + b] = Uint8(value >> (8 * b));
        }
  return bytes;
}

namespace {

// dump2dcm text for the attributes all recipes share; High Bit is always Bits Stored minus one,
// and the instance UID carries rows and columns.
std::string imageDump(const ImageRecipe &recipe)
{
  std::ostringstream dump;
  dump << "(0008,0016) UI [" << recipe.sopClass << "]\n"
       << "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.555." << recipe.rows << "." << recipe.columns << "]\n"
       << "(0008,0060) CS [OT]\n"
       << "(0010,0010) PN [Codec^Test]\n"
       << "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.556]\n"
       << "(0020,000e) UI [1.2.826.0.1.3680043.2.1143.557]\n"
       << "(0028,0002) US " << recipe.samplesPerPixel << "\n"
       << "(0028,0004) CS [" << recipe.photometric << "]\n";
  if (recipe.samplesPerPixel > 1 && recipe.writePlanarConfiguration) dump << "(0028,0006) US " << recipe.planarConfiguration << "\n";
  if (recipe.frames > 1 || recipe.writeNumberOfFrames) dump << "(0028,0008) IS [" << recipe.frames << "]\n";
  dump << "(0028,0010) US " << recipe.rows << "\n"
       << "(0028,0011) US " << recipe.columns << "\n"
       << "(0028,0100) US " << recipe.bitsAllocated << "\n"
       << "(0028,0101) US " << recipe.bitsStored << "\n"
       << "(0028,0102) US " << (recipe.bitsStored - 1) << "\n"
       << "(0028,0103) US " << recipe.pixelRepresentation << "\n";
  // The overlay gets the image's Bits Allocated and Bit Position overlayBit, so its bits sit
  // inside the pixel data.
  if (recipe.overlayBit >= 0)
    dump << "(6000,0010) US " << recipe.rows << "\n"
         << "(6000,0011) US " << recipe.columns << "\n"
         << "(6000,0040) CS [G]\n"
         << "(6000,0050) SS 1\\1\n"
         << "(6000,0100) US " << recipe.bitsAllocated << "\n"
         << "(6000,0102) US " << recipe.overlayBit << "\n";
  // Extra lines are appended verbatim and last, so they can add attributes imageDump does not
  // write.
  for (const std::string &line : recipe.extraLines) dump << line << "\n";
  return dump.str();
}

} // namespace

std::string writeDicom(const TempDir &dir, const ImageRecipe &recipe, const std::vector<Uint8> &pixels)
{
  const std::string raw = dir.file(recipe.name + ".raw");
  std::vector<Uint8> padded(pixels);
  // Pixel data values must have even length, so an odd byte count gets one zero byte.
  if (padded.size() % 2) padded.push_back(0);
  writeFile(raw, padded);
  const std::string dumpFile = dir.file(recipe.name + ".dump");
  // With =path dump2dcm reads the value from the raw file; more than 8 bits allocated gives OW,
  // otherwise OB.
  std::ofstream(dumpFile) << imageDump(recipe)
                          << "(7fe0,0010) " << (recipe.bitsAllocated > 8 ? "OW" : "OB") << " =" << raw << "\n";
  const std::string out = dir.file(recipe.name + ".dcm");
  std::string log;
  // Throws with dump2dcm's output when it exits with a non-zero status.
  if (run("dump2dcm +te '" + dumpFile + "' '" + out + "'", &log) != 0)
    throw std::runtime_error("dump2dcm failed: " + log);
  return out;
}

// Builds an encapsulated file from given item bytes, with the transfer syntax in the meta header;
// an empty item becomes a pixel item without value, such as an empty offset table.
std::string writeEncapsulated(const TempDir &dir, const std::string &name, const ImageRecipe &recipe,
                              const std::vector<std::vector<Uint8>> &items, const char *transferSyntaxUID)
{
  std::ostringstream dump;
  dump << "(0002,0010) UI [" << transferSyntaxUID << "]\n" << imageDump(recipe) << "(7fe0,0010) OB (PixelSequence)\n";
  for (size_t i = 0; i < items.size(); ++i)
  {
    if (items[i].empty())
    {
      dump << "(fffe,e000) pi (no value available)\n";
      continue;
    }
    const std::string fragment = dir.file(name + ".item" + std::to_string(i));
    writeFile(fragment, items[i]);
    dump << "(fffe,e000) pi =" << fragment << "\n";
  }
  // The pixel sequence is closed by the delimitation item.
  dump << "(fffe,e0dd) na (SequenceDelimitationItem)\n";
  const std::string dumpFile = dir.file(name + ".dump");
  std::ofstream(dumpFile) << dump.str();
  const std::string out = dir.file(name + ".dcm");
  std::string log;
  if (run("dump2dcm '" + dumpFile + "' '" + out + "'", &log) != 0)
    throw std::runtime_error("dump2dcm failed: " + log);
  return out;
}

// Reads little-endian samples and masks them to bitsStored, so a signed value comes out as its
// stored bit pattern and bits above, such as an embedded overlay, are dropped; bytes 34 12 with 16
// allocated and 12 stored give 0x234. A trailing partial sample is ignored.
std::vector<Uint32> storedValues(const Uint8 *bytes, size_t length, Uint16 bitsAllocated, Uint16 bitsStored)
{
  const size_t width = bitsAllocated / 8;
  const Uint64 mask = (Uint64(1) << bitsStored) - 1;
  std::vector<Uint32> values;
  values.reserve(length / width);
  for (size_t i = 0; i + width <= length; i += width)
  {
    Uint64 v = 0;
    for (size_t b = 0; b < width; ++b) v |= Uint64(bytes[i + b]) << (8 * b);
    values.push_back(Uint32(v & mask));
  }
  return values;
}

namespace {

// Colour frames one plane after the other become interleaved.
std::vector<Uint32> interleaved(const std::vector<Uint32> &values, size_t pixelsPerFrame)
{
  std::vector<Uint32> out(values.size());
  const size_t frameSamples = pixelsPerFrame * 3;
  // Only three samples are handled; with two pixels, R0 R1 G0 G1 B0 B1 becomes R0 G0 B0 R1 G1 B1.
  // A trailing partial frame stays zero.
  for (size_t f = 0; f + frameSamples <= values.size(); f += frameSamples)
    for (size_t i = 0; i < pixelsPerFrame; ++i)
      for (size_t s = 0; s < 3; ++s) out[f + 3 * i + s] = values[f + s * pixelsPerFrame + i];
  return out;
}

} // namespace

Decoded decodeFile(const std::string &path)
{
  Decoded d;
  DcmFileFormat file;
  d.status = file.loadFile(path.c_str());
  if (d.status.bad()) return d;
  DcmDataset *ds = file.getDataset();
  // Conversion to Little Endian Explicit runs the registered decoder; on failure the status comes
  // back without values.
  d.status = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
  if (d.status.bad()) return d;
  OFString text;
  // Lookup statuses are ignored, so a missing attribute keeps its Decoded default.
  ds->findAndGetUint16(DCM_Rows, d.rows);
  ds->findAndGetUint16(DCM_Columns, d.columns);
  ds->findAndGetUint16(DCM_SamplesPerPixel, d.samplesPerPixel);
  ds->findAndGetUint16(DCM_BitsAllocated, d.bitsAllocated);
  ds->findAndGetUint16(DCM_BitsStored, d.bitsStored);
  ds->findAndGetUint16(DCM_HighBit, d.highBit);
  ds->findAndGetUint16(DCM_PlanarConfiguration, d.planarConfiguration);
  if (ds->findAndGetOFString(DCM_PhotometricInterpretation, text).good()) d.photometric = text.c_str();
  if (ds->findAndGetOFString(DCM_NumberOfFrames, text).good()) d.numberOfFrames = text.c_str();
  DcmElement *pixelData = nullptr;
  Uint8 *bytes = nullptr;
  d.status = ds->findAndGetElement(DCM_PixelData, pixelData);
  if (d.status.good()) d.status = pixelData->getUint8Array(bytes);
  if (d.status.bad() || bytes == nullptr) return d;
  size_t length = pixelData->getLength();
  d.values = storedValues(bytes, length, d.bitsAllocated, d.bitsStored);
  const size_t pixels = size_t(d.rows) * d.columns;
  // drop the pad sample of an odd 8-bit frame set
  const size_t frames = d.numberOfFrames.empty() ? 1 : std::stoul(d.numberOfFrames);
  // Trimming to rows x columns x samples x frames drops the pad: a single 8-bit 3 by 3 frame has 9
  // samples but is stored in 10 bytes.
  d.values.resize(std::min(d.values.size(), pixels * d.samplesPerPixel * frames));
  // Planar data is interleaved so comparisons with expectedValues do not depend on the planar
  // configuration the decoder produced.
  if (d.samplesPerPixel == 3 && d.planarConfiguration == 1) d.values = interleaved(d.values, pixels);
  return d;
}

// The same masking and interleaving taken from the recipe; makePixels produces exactly the sample
// count, so no trimming is needed.
std::vector<Uint32> expectedValues(const ImageRecipe &recipe, const std::vector<Uint8> &pixels)
{
  std::vector<Uint32> values = storedValues(pixels.data(), pixels.size(), recipe.bitsAllocated, recipe.bitsStored);
  if (recipe.samplesPerPixel == 3 && recipe.planarConfiguration == 1)
    values = interleaved(values, size_t(recipe.rows) * recipe.columns);
  return values;
}

OFCondition convertFile(const std::string &path, E_TransferSyntax xfer, const std::string &outPath)
{
  DcmFileFormat file;
  OFCondition cond = file.loadFile(path.c_str());
  // Each step runs only if the one before succeeded; the first failing status is returned.
  if (cond.good()) cond = file.getDataset()->chooseRepresentation(xfer, nullptr);
  if (cond.good()) cond = file.saveFile(outPath.c_str(), xfer);
  return cond;
}

std::vector<std::vector<Uint8>> encapsulatedItems(const std::string &path)
{
  std::vector<std::vector<Uint8>> items;
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return items;
  DcmElement *element = nullptr;
  if (file.getDataset()->findAndGetElement(DCM_PixelData, element).bad()) return items;
  DcmPixelData *pixelData = OFstatic_cast(DcmPixelData *, element);
  DcmPixelSequence *sequence = nullptr;
  E_TransferSyntax xfer = file.getDataset()->getOriginalXfer();
  // The sequence is looked up under the transfer syntax the file was read in.
  if (pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || sequence == nullptr) return items;
  for (unsigned long i = 0; i < sequence->card(); ++i)
  {
    DcmPixelItem *item = nullptr;
    Uint8 *bytes = nullptr;
    sequence->getItem(item, i);
    std::vector<Uint8> copy;
    if (item && item->getLength() > 0 && item->getUint8Array(bytes).good())
      copy.assign(bytes, bytes + item->getLength());
    // Empty or unreadable items stay as empty vectors so indices match item positions, with the
    // offset table at 0.
    items.push_back(copy);
  }
  return items;
}

void registerSystemCodecs()
{
  DJPEG2KDecoderRegistration::registerCodecs(J2KUC_Default, J2KPC_Restore, OFFalse);
  // The encoder arguments are the values encoderParameter defaults to in the encoder tests.
  DJPEG2KEncoderRegistration::registerCodecs(OFFalse, 64, 64, OFTrue, 0, OFTrue, J2KUC_Default, OFFalse);
}

std::vector<Uint8> opjCompress(const TempDir &dir, const ImageRecipe &recipe, const std::vector<Uint8> &pixels,
                               Uint32 frame, const std::string &arguments, const std::string &extension)
{
  // opj_compress reads raw samples one component after the other
  const size_t bytesPerSample = recipe.bitsAllocated / 8;
  const size_t pixelsPerFrame = size_t(recipe.rows) * recipe.columns;
  const size_t frameBytes = pixelsPerFrame * recipe.samplesPerPixel * bytesPerSample;
  std::vector<Uint8> planar(frameBytes);
  const Uint8 *src = pixels.data() + frame * frameBytes;
  // Each frame is reordered into component-planar order whatever the recipe's planar
  // configuration.
  for (size_t i = 0; i < pixelsPerFrame; ++i)
    for (size_t s = 0; s < recipe.samplesPerPixel; ++s)
    {
      const size_t from = recipe.planarConfiguration == 1 ? s * pixelsPerFrame + i : i * recipe.samplesPerPixel + s;
      std::copy(src + from * bytesPerSample, src + (from + 1) * bytesPerSample,
                planar.begin() + (s * pixelsPerFrame + i) * bytesPerSample);
    }
  const std::string stem = dir.file(recipe.name + ".opj" + std::to_string(frame));
  writeFile(stem + ".rawl", planar);
  std::ostringstream command;
  // -F gives width, height, components, bit depth and sign of the raw input; the output extension
  // selects the file format.
  command << "opj_compress -i '" << stem << ".rawl' -o '" << stem << "." << extension << "' -F " << recipe.columns
          << "," << recipe.rows << "," << recipe.samplesPerPixel << "," << recipe.bitsStored << ","
          << (recipe.pixelRepresentation ? "s" : "u") << " " << arguments;
  std::string log;
  if (run(command.str(), &log) != 0) throw std::runtime_error("opj_compress failed: " + log);
  return readFile(stem + "." + extension);
}

namespace {

DcmPixelData *pixelDataOf(DcmDataset *ds)
{
  DcmElement *element = nullptr;
  if (ds->findAndGetElement(DCM_PixelData, element).bad()) return nullptr;
  // Cast without a type check; it relies on the loaded Pixel Data element being a DcmPixelData.
  return OFstatic_cast(DcmPixelData *, element);
}

} // namespace

Decoded decodeDirectly(DcmFileFormat &file, const DJPEG2KCodecParameter &cp)
{
  Decoded d;
  DcmDataset *ds = file.getDataset();
  DcmPixelData *pixelData = pixelDataOf(ds);
  DcmPixelSequence *sequence = nullptr;
  // Only encapsulated pixel data can be decoded here; anything else gives EC_IllegalCall.
  if (pixelData == nullptr ||
      pixelData->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, sequence).bad())
  {
    d.status = EC_IllegalCall;
    return d;
  }
  DcmStack stack;
  stack.push(ds);
  // Data set then pixel data on the stack, so the codec can reach the data set that owns the pixel
  // data.
  stack.push(pixelData);
  DcmPolymorphOBOW output(DcmTag(DCM_PixelData, EVR_OW));
  DJPEG2KDecoder decoder;
  // The decoder is called directly instead of through chooseRepresentation, so the values land in
  // the standalone output element and the data set keeps its encapsulated pixel data.
  d.status = decoder.decode(nullptr, sequence, output, &cp, stack);
  if (d.status.bad()) return d;
  // Read after decoding, so attributes the decoder changes are seen; unlike decodeFile, there is
  // no trimming or interleaving.
  ds->findAndGetUint16(DCM_Rows, d.rows);
  ds->findAndGetUint16(DCM_Columns, d.columns);
  ds->findAndGetUint16(DCM_SamplesPerPixel, d.samplesPerPixel);
  ds->findAndGetUint16(DCM_BitsAllocated, d.bitsAllocated);
  ds->findAndGetUint16(DCM_BitsStored, d.bitsStored);
  OFString text;
  if (ds->findAndGetOFString(DCM_NumberOfFrames, text).good()) d.numberOfFrames = text.c_str();
  Uint8 *bytes = nullptr;
  d.status = output.getUint8Array(bytes);
  if (d.status.good() && bytes != nullptr)
    d.values = storedValues(bytes, output.getLength(), d.bitsAllocated, d.bitsStored);
  return d;
}

Encoded encodeDirectly(DcmFileFormat &file, const DJPEG2KEncoderBase &encoder, const DJPEG2KCodecParameter &cp,
                       Uint32 trimBytes, const std::string &outPath)
{
  Encoded e;
  DcmDataset *ds = file.getDataset();
  DcmPixelData *pixelData = pixelDataOf(ds);
  Uint16 *words = nullptr;
  // The encoder takes the pixel value as 16-bit words, so it must be readable as such.
  if (pixelData == nullptr || pixelData->getUint16Array(words).bad() || words == nullptr)
  {
    e.status = EC_IllegalCall;
    return e;
  }
  DcmStack stack;
  stack.push(ds);
  stack.push(pixelData);
  DcmPixelSequence *sequence = nullptr;
  // trimBytes shortens only the length passed to the encoder.
  e.status = encoder.encode(words, pixelData->getLength() - trimBytes, nullptr, sequence, &cp, stack);
  // Recorded so tests can check that a failing encoder hands back no sequence.
  e.sequenceReturned = sequence != nullptr;
  if (sequence == nullptr) return e;
  for (unsigned long i = 0; i < sequence->card(); ++i)
  {
    DcmPixelItem *item = nullptr;
    Uint8 *bytes = nullptr;
    sequence->getItem(item, i);
    std::vector<Uint8> copy;
    if (item && item->getLength() > 0 && item->getUint8Array(bytes).good()) copy.assign(bytes, bytes + item->getLength());
    e.items.push_back(copy);
  }
  if (outPath.empty())
  {
    // Without an output path the caller owns the sequence and frees it here.
    delete sequence;
    return e;
  }
  const E_TransferSyntax xfer = encoder.supportedTransferSyntax();
  // The pixel data takes over the sequence as its representation for the encoder's transfer
  // syntax, and the save status replaces the encoding status.
  pixelData->putOriginalRepresentation(xfer, nullptr, sequence);
  e.status = file.saveFile(outPath.c_str(), xfer);
  return e;
}

} // namespace j2ktest
