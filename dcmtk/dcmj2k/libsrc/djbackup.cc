/*
 *  JPEG 2000 codec: undo record of the attributes an encoding replaces.
 */
#include "djbackup.h"

#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"

DJPEG2KAttributeBackup::DJPEG2KAttributeBackup(DcmItem *dataset)
: dataset_(dataset)
, saved_()
{
}

DJPEG2KAttributeBackup::~DJPEG2KAttributeBackup()
{
  // Deletes the copies still held. restore() nulls each copy the data set accepted, so nothing is
  // freed twice.
  for (Saved &s : saved_) delete s.original;
}

void DJPEG2KAttributeBackup::save(const DcmTagKey &tag)
{
  DcmElement *current = NULL;
  DcmElement *copy = NULL;
  // A failed lookup leaves copy null, which makes restore() delete the tag.
  if (dataset_->findAndGetElement(tag, current).good() && current != NULL)
    copy = OFstatic_cast(DcmElement *, current->clone());
  saved_.push_back(Saved{tag, copy});
}

void DJPEG2KAttributeBackup::restore()
{
  // Runs newest first, so a tag saved twice ends up in its earliest state.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
  {
    if (it->original != NULL)
    {
      // A copy the data set refuses stays here and is freed by the destructor.
      if (dataset_->insert(it->original, OFTrue /* replaceOld */).good()) it->original = NULL;
    }
    else
    {
      (void) dataset_->findAndDeleteElement(it->tag);
    }
  }
}
