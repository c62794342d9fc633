/*
 *  Test fixtures of the JPEG 2000 codec: temporary folders, command-line
 *  oracles and DICOM files made with dump2dcm from generated samples.
 */
#ifndef DCMJ2K_TEST_FIXTURES_H
#define DCMJ2K_TEST_FIXTURES_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class DcmPixelSequence;
class DJPEG2KCodecParameter;
class DJPEG2KEncoderBase;

namespace j2ktest {

/// a private folder, removed with its content
class TempDir
{
public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path_;
};

/// runs a shell command; returns its exit status and, if asked, its standard output
int run(const std::string &command, std::string *output = nullptr);

std::vector<Uint8> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<Uint8> &bytes);

/// what an uncompressed test image looks like
struct ImageRecipe
{
  std::string name;
  Uint16 rows = 64;
  Uint16 columns = 64;
  Uint16 samplesPerPixel = 1;
  Uint16 bitsAllocated = 8;
  Uint16 bitsStored = 8;
  Uint16 pixelRepresentation = 0;
  Uint16 planarConfiguration = 0;
  bool writePlanarConfiguration = true;
  Uint32 frames = 1;
  bool writeNumberOfFrames = false;
  std::string photometric = "MONOCHROME2";
  std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
  /// bit position of an overlay kept in the unused high bits, or -1
  int overlayBit = -1;
  /// further dump2dcm lines, e.g. "(0028,1053) DS [2]"
  std::vector<std::string> extraLines;
  /// noise amplitude; a full-range value makes samples that do not compress
  Uint32 noise = 8;
};

/// test parameters print as their name
inline void PrintTo(const ImageRecipe &recipe, std::ostream *os)
{
  *os << recipe.name;
}

/// samples of the recipe in little-endian order: a gradient with noise, signed
/// values around zero, overlay bits set in a rectangle
std::vector<Uint8> makePixels(const ImageRecipe &recipe);

/// writes recipe and pixels as Explicit VR Little Endian with dump2dcm; returns the file
std::string writeDicom(const TempDir &dir, const ImageRecipe &recipe, const std::vector<Uint8> &pixels);

/// writes a file whose encapsulated pixel data hold the given items (item 0 is
/// the offset table, may be empty) in the given transfer syntax
std::string writeEncapsulated(const TempDir &dir, const std::string &name, const ImageRecipe &recipe,
                              const std::vector<std::vector<Uint8>> &items, const char *transferSyntaxUID);

/// stored sample values of pixel bytes, masked to bitsStored
std::vector<Uint32> storedValues(const Uint8 *bytes, size_t length, Uint16 bitsAllocated, Uint16 bitsStored);

/// loaded file, decoded to Explicit VR Little Endian with the registered codecs
struct Decoded
{
  OFCondition status;
  Uint16 rows = 0, columns = 0, samplesPerPixel = 0, bitsAllocated = 0, bitsStored = 0, highBit = 0;
  Uint16 planarConfiguration = 0;
  std::string photometric;
  std::string numberOfFrames; // empty when missing
  /// samples masked to Bits Stored, colour samples interleaved
  std::vector<Uint32> values;
};
Decoded decodeFile(const std::string &path);

/// expected stored values of the recipe's pixels in the layout of Decoded::values
std::vector<Uint32> expectedValues(const ImageRecipe &recipe, const std::vector<Uint8> &pixels);

/// loads path, changes its representation to xfer and saves it to outPath
OFCondition convertFile(const std::string &path, E_TransferSyntax xfer, const std::string &outPath);

/// the items of the pixel sequence of a compressed file (item 0 is the offset table)
std::vector<std::vector<Uint8>> encapsulatedItems(const std::string &path);

/// registers the codecs with the settings the add-on uses
void registerSystemCodecs();

/// one frame of the recipe's pixels coded by opj_compress (raw codestream, or JP2
/// when extension is "jp2"), with further opj_compress arguments
std::vector<Uint8> opjCompress(const TempDir &dir, const ImageRecipe &recipe, const std::vector<Uint8> &pixels,
                               Uint32 frame, const std::string &arguments = "", const std::string &extension = "j2k");

/// decodes a loaded file's pixel data with a decoder of our own and the given
/// parameter, without the codec list; values in the layout the decoder chose
Decoded decodeDirectly(DcmFileFormat &file, const DJPEG2KCodecParameter &cp);

/// result of an encoder called without the codec list
struct Encoded
{
  OFCondition status;
  bool sequenceReturned = false;
  std::vector<std::vector<Uint8>> items;
};

/// encodes a loaded file's native pixel data (shortened by trimBytes) with the
/// given encoder and parameter; the data set shows what the encoder changed.
/// With an output path, the result is saved there in the encoder's syntax.
Encoded encodeDirectly(DcmFileFormat &file, const DJPEG2KEncoderBase &encoder, const DJPEG2KCodecParameter &cp,
                       Uint32 trimBytes = 0, const std::string &outPath = "");

} // namespace j2ktest

#endif
