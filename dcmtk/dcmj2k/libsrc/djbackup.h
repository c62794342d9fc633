/*
 *  JPEG 2000 codec: undo record of the attributes an encoding replaces.
 */
#ifndef DCMJ2K_DJBACKUP_H
#define DCMJ2K_DJBACKUP_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"

#include <vector>

class DcmElement;
class DcmItem;

/** remembers elements of a data set (or that they were missing) before an
 *  encoding replaces them, so that a failed encoding can leave the data set as
 *  it was
 */
class DJPEG2KAttributeBackup
{
public:
  explicit DJPEG2KAttributeBackup(DcmItem *dataset);
  ~DJPEG2KAttributeBackup();

  /// remembers the current element of tag, or that there is none
  void save(const DcmTagKey &tag);

  /// puts every remembered state back, the latest first
  void restore();

private:
  DJPEG2KAttributeBackup(const DJPEG2KAttributeBackup &);
  DJPEG2KAttributeBackup &operator=(const DJPEG2KAttributeBackup &);

  struct Saved
  {
    DcmTagKey tag;
    DcmElement *original; // a copy, null when the element was missing
  };

  DcmItem *dataset_;
  std::vector<Saved> saved_;
};

#endif
