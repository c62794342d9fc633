/*
 *  The items of a pixel sequence, each reached once: item 0 the Basic Offset Table,
 *  then the fragments. The toolkit's DcmPixelSequence::getItem(n) walks its list from
 *  the nearer end on every call; here the first item asked for costs one such seek (as
 *  the decoders' own first getItem does), each following one a step, and the
 *  fragments' offsets one walk over all items, made when first needed.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/oftypes.h"

#include <vector>

class DcmPixelItem;
class DcmPixelSequence;

namespace pixelcheck {

class Fragments
{
public:
  explicit Fragments(DcmPixelSequence &pixels);

  // The items, the offset table included (the toolkit's card()).
  unsigned long items() const { return count_; }
  // Of an item below items().
  Uint32 length(unsigned long item) { return at(item).length; }
  // The item's bytes, or NULL when it is empty (as the toolkit gives them).
  const Uint8 *bytes(unsigned long item);

  // The fragment that begins `offset` bytes after the first one, counting each item's
  // 8-byte header as the offset table does; items() when the offset is the end of the
  // last; 0 when no fragment begins there.
  unsigned long itemAt(Uint64 offset);

  // Entry `index` of the offset table when it holds 4 bytes for each of `frames`.
  bool tableEntry(Uint64 frames, Uint32 index, Uint32 &offset) const;

private:
  struct Item
  {
    DcmPixelItem *item;
    Uint32 length;
    Uint64 offset;  // from the first fragment, when the items reached begin with item 0
  };

  const Item &at(unsigned long item);
  void append(DcmPixelItem *item);

  DcmPixelSequence &pixels_;
  const unsigned long count_;
  DcmPixelItem *table_ = nullptr;
  // Items first_, first_ + 1, ... as far as they were reached.
  unsigned long first_ = 0;
  std::vector<Item> reached_;
  Uint64 end_ = 0;
};

} // namespace pixelcheck
