/*
 *  JPEG-LS encoder over CharLS: the record of a near-lossless coding in the data set.
 */
#ifndef DCMJLS_DJLOSSY_H
#define DCMJLS_DJLOSSY_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

class DcmItem;

/** marks the data set as lossy compressed: Lossy Image Compression "01", the ratio
 *  and "ISO_14495_1" appended to the earlier ones (the methods padded to as many
 *  values as the ratios), and a Derivation Description and Derivation Code Sequence
 *  that name the coding, the earlier description kept in brackets
 */
OFCondition DJCharLSRecordLossyCoding(DcmItem &dataset, Uint16 nearLossless, double ratio);

#endif
