#pragma once
#include "pxlib.h"

#include "blob_reads.h"
#include "field_value.h"

namespace tabulon {

// One record as pxlib returns it, given back to pxlib's own release function
// when this goes out of scope, whatever happens in between.
class RetrievedRecord {
 public:
  RetrievedRecord(pxdoc_t* doc, int index);
  ~RetrievedRecord();
  RetrievedRecord(const RetrievedRecord&) = delete;
  RetrievedRecord& operator=(const RetrievedRecord&) = delete;

  explicit operator bool() const { return values_ != nullptr; }
  int size() const { return count_; }
  const pxval_t& operator[](int field) const { return *values_[field]; }
  // The field's value converted; null for a blob stored in a blob file that
  // is not attached, or that does not wholly hold it (pxlib found none, or
  // read it past the file's end).
  FieldValue value(int field, Cp1252Converter& texts) const;

 private:
  pxdoc_t* doc_;
  pxval_t** values_;
  int count_ = 0;
  BlobReadFaults blobFaults_;
};

}  // namespace tabulon
