/*
 *  The items of a pixel sequence, each reached once.
 */
#include "Fragments.h"

#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <algorithm>

namespace pixelcheck {

Fragments::Fragments(DcmPixelSequence &pixels)
  : pixels_(pixels), count_(pixels.card())
{
  // Item 0, the offset table, is the sequence's first item; it stays null for an empty sequence,
  // and tableEntry then always fails.
  if (count_ > 0) table_ = OFstatic_cast(DcmPixelItem *, pixels.nextInContainer(NULL));
}

void Fragments::append(DcmPixelItem *item)
{
  const Uint32 length = item->getLength();
  reached_.push_back({item, length, end_});
  // Each item's offset is end_ before it is appended; end_ then grows by its length plus the
  // 8-byte item header, except for item 0. So item 1 lies at 0 and, when it holds 100 bytes, item
  // 2 lies at 108.
  if (first_ + reached_.size() > 1) end_ += OFstatic_cast(Uint64, length) + 8;
}

const Fragments::Item &Fragments::at(unsigned long item)
{
  // Asking for an item below those reached costs one getItem seek and restarts the list there;
  // offsets count from the first fragment only when that restart is at item 0.
  if (reached_.empty() || item < first_)
  {
    DcmPixelItem *found = NULL;
    (void) pixels_.getItem(found, item);
    reached_.clear();
    reached_.reserve(count_ - item);
    first_ = item;
    end_ = 0;
    append(found);
  }
  // The list's current node is the last item reached: each step is one.
  while (first_ + reached_.size() <= item)
    append(OFstatic_cast(DcmPixelItem *, pixels_.nextInContainer(reached_.back().item)));
  // The caller keeps item below items(); the loop above has then appended it.
  return reached_[item - first_];
}

const Uint8 *Fragments::bytes(unsigned long item)
{
  const Item &reached = at(item);
  Uint8 *data = NULL;
  if (reached.length == 0 || reached.item->getUint8Array(data).bad()) return NULL;
  return data;
}

unsigned long Fragments::itemAt(Uint64 offset)
{
  if (count_ < 2) return 0;
  // From item 0, so that every offset is counted.
  (void) at(0);
  (void) at(count_ - 1);
  // Both calls above leave every item reached from item 0, so end_ is the end of the last
  // fragment.
  if (offset == end_) return count_;
  // The search starts at item 1 because item 0 also records offset 0, and offset 0 must name the
  // first fragment.
  const auto found = std::lower_bound(reached_.begin() + 1, reached_.end(), offset,
                                      [](const Item &item, Uint64 value) { return item.offset < value; });
  if (found == reached_.end() || found->offset != offset) return 0;
  return OFstatic_cast(unsigned long, found - reached_.begin());
}

bool Fragments::tableEntry(Uint64 frames, Uint32 index, Uint32 &offset) const
{
  Uint8 *table = NULL;
  if (table_ == NULL || table_->getLength() != 4 * frames || index >= frames || table_->getUint8Array(table).bad() ||
      table == NULL)
    return false;
  const Uint8 *entry = table + 4 * OFstatic_cast(size_t, index);
  offset = OFstatic_cast(Uint32, entry[0]) | (OFstatic_cast(Uint32, entry[1]) << 8) |
           (OFstatic_cast(Uint32, entry[2]) << 16) | (OFstatic_cast(Uint32, entry[3]) << 24);
  return true;
}

} // namespace pixelcheck
