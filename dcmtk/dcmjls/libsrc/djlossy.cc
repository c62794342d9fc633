/*
 *  JPEG-LS encoder over CharLS: the record of a near-lossless coding in the data set.
 */
#include "djlossy.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/ofstd/ofstd.h"

#include <algorithm>

namespace {

// The largest length of a Short Text value.
const size_t shortTextLimit = 1024;

// The ratio is formatted with precision 5 and the uppercase flag, so the same text goes into both
// the ratio list and the description.
OFString ratioText(double ratio)
{
  char text[64];
  OFStandard::ftoa(text, sizeof(text), ratio, OFStandard::ftoa_uppercase, 0, 5);
  return text;
}

// The element's value, or empty when there is none.
OFString valueOf(DcmItem &dataset, const DcmTagKey &tag)
{
  OFString value;
  // A missing element and a failed read both give an empty value, so callers only test empty().
  if (dataset.findAndGetOFStringArray(tag, value).bad()) value.clear();
  return value;
}

size_t separators(const OFString &value)
{
  // This counts the backslashes separating the values; both an empty value and a single value give
  // 0.
  return OFstatic_cast(size_t, std::count(value.begin(), value.end(), '\\'));
}

OFCondition appendRatioAndMethod(DcmItem &dataset, double ratio)
{
  OFString ratios = valueOf(dataset, DCM_LossyImageCompressionRatio);
  // Earlier ratios are kept, and the new ratio becomes the last value.
  if (!ratios.empty()) ratios += "\\";
  ratios += ratioText(ratio);
  OFCondition cond = dataset.putAndInsertString(DCM_LossyImageCompressionRatio, ratios.c_str());
  if (cond.bad()) return cond;

  OFString methods = valueOf(dataset, DCM_LossyImageCompressionMethod);
  if (!methods.empty()) methods += "\\";
  // One method per ratio: earlier ratios without a method get empty values.
  while (separators(methods) < separators(ratios)) methods += "\\";
  methods += "ISO_14495_1";
  return dataset.putAndInsertString(DCM_LossyImageCompressionMethod, methods.c_str());
}

OFCondition describeDerivation(DcmItem &dataset, Uint16 nearLossless, double ratio)
{
  OFString description = "near lossless JPEG-LS compression, factor " + ratioText(ratio);
  char nearText[32];
  OFStandard::snprintf(nearText, sizeof(nearText), " (NEAR=%lu)", OFstatic_cast(unsigned long, nearLossless));
  description += nearText;
  const OFString earlier = valueOf(dataset, DCM_DerivationDescription);
  // The earlier description is kept in brackets after the new text, for example "... (NEAR=3)
  // [earlier]".
  if (!earlier.empty())
  {
    description += " [" + earlier + "]";
    // The text is cut to 1020 characters and the four characters "...]" are added, so the result
    // is exactly the 1024-character limit and the bracket stays closed.
    if (description.length() > shortTextLimit) description = description.substr(0, shortTextLimit - 4) + "...]";
  }
  OFCondition cond = dataset.putAndInsertString(DCM_DerivationDescription, description.c_str());
  if (cond.good())
    cond = DcmCodec::insertCodeSequence(&dataset, DCM_DerivationCodeSequence, "DCM", "113040", "Lossy Compression");
  return cond;
}

} // namespace

OFCondition DJCharLSRecordLossyCoding(DcmItem &dataset, Uint16 nearLossless, double ratio)
{
  // Each step runs only when the previous one succeeded. A failure stops the later writes, but the
  // attributes written before it stay changed.
  OFCondition cond = dataset.putAndInsertString(DCM_LossyImageCompression, "01");
  if (cond.good()) cond = appendRatioAndMethod(dataset, ratio);
  if (cond.good()) cond = describeDerivation(dataset, nearLossless, ratio);
  return cond;
}
