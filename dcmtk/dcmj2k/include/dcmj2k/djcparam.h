/*
 *  JPEG 2000 codec: the parameter object registered with each codec.
 */
#ifndef DCMJ2K_DJCPARAM_H
#define DCMJ2K_DJCPARAM_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmj2k/djutils.h"

/** settings that travel with the registered decoder or encoders; read-only once
 *  registered, so concurrent codings may share one object
 */
class DJPEG2KCodecParameter : public DcmCodecParameter
{
public:
  /// encoder form
  DJPEG2KCodecParameter(OFBool optionsEnabled,
                        Uint16 codeBlockWidth,
                        Uint16 codeBlockHeight,
                        OFBool preferCookedEncoding,
                        Uint32 fragmentSize,
                        OFBool createOffsetTable,
                        J2K_UIDCreation uidCreation,
                        OFBool convertToSecondaryCapture,
                        J2K_PlanarConfiguration planarConfiguration,
                        OFBool ignoreOffsetTable);

  /// decoder form
  DJPEG2KCodecParameter(J2K_UIDCreation uidCreation,
                        J2K_PlanarConfiguration planarConfiguration,
                        OFBool ignoreOffsetTable);

  // Copies every setting. The assignment operator is private, so an object can be duplicated only
  // by construction.
  DJPEG2KCodecParameter(const DJPEG2KCodecParameter &arg);
  virtual ~DJPEG2KCodecParameter();

  virtual DcmCodecParameter *clone() const;
  virtual const char *className() const;

  // Gates the two code-block getters below: the encoder applies their values only while this
  // returns true.
  OFBool getOptionsEnabled() const { return optionsEnabled_; }
  Uint16 getCodeBlockWidth() const { return codeBlockWidth_; }
  Uint16 getCodeBlockHeight() const { return codeBlockHeight_; }
  /// largest fragment in kibibytes, 0 for one fragment per frame
  Uint32 getFragmentSize() const { return fragmentSize_; }
  OFBool getCreateOffsetTable() const { return createOffsetTable_; }
  OFBool getPreferCookedEncoding() const { return preferCookedEncoding_; }
  // The decoder reads this after all frames are decoded. J2KUC_Always gives a top-level data set a
  // new SOP Instance UID, while a nested item keeps its UID.
  J2K_UIDCreation getUIDCreation() const { return uidCreation_; }
  OFBool getConvertToSecondaryCapture() const { return convertToSecondaryCapture_; }
  // The decoder reads this only for three-sample images. One-sample frames always get planar
  // configuration 0.
  J2K_PlanarConfiguration getPlanarConfiguration() const { return planarConfiguration_; }
  // When true, the decoder skips the Basic Offset Table. It then separates frames by the item
  // count or by where the next codestream begins.
  OFBool ignoreOffsetTable() const { return ignoreOffsetTable_; }

private:
  // Private, so the settings of a registered object cannot be overwritten by assignment.
  DJPEG2KCodecParameter &operator=(const DJPEG2KCodecParameter &);

  OFBool optionsEnabled_;
  Uint16 codeBlockWidth_;
  Uint16 codeBlockHeight_;
  Uint32 fragmentSize_;
  OFBool createOffsetTable_;
  OFBool preferCookedEncoding_;
  J2K_UIDCreation uidCreation_;
  OFBool convertToSecondaryCapture_;
  J2K_PlanarConfiguration planarConfiguration_;
  OFBool ignoreOffsetTable_;
};

#endif
