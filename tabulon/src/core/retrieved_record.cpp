/*
 * Holds one record from pxlib and frees each value, its bytes and the array through the document's
 * free function. The blob faults noted while the record was read decide which blob values count as
 * null.
 */
#include "retrieved_record.h"

namespace tabulon {

RetrievedRecord::RetrievedRecord(pxdoc_t* doc, int index) : doc_(doc) {
  // Drops faults left from earlier reads, so the next take holds only this record's faults.
  takeBlobReadFaults();
  values_ = PX_retrieve_record(doc, index);
  blobFaults_ = takeBlobReadFaults();
  if (values_ != nullptr) count_ = PX_get_num_fields(doc);
}

RetrievedRecord::~RetrievedRecord() {
  if (values_ == nullptr) return;
  for (int i = 0; i < count_; ++i) {
    pxval_t* value = values_[i];
    if (value == nullptr) continue;
    if (holdsBytes(value->type) && value->isnull == 0 && value->value.str.val != nullptr)
      doc_->free(doc_, value->value.str.val);
    doc_->free(doc_, value);
  }
  doc_->free(doc_, values_);
}

FieldValue RetrievedRecord::value(int field, Cp1252Converter& texts) const {
  const pxval_t& value = *values_[field];
  const bool noBlobFile = doc_->px_blob == nullptr;
  if ((noBlobFile || blobFaults_.any) && value.isnull == 0 && isBlobField(value.type)) {
    const char* bytes = value.value.str.val;
    // With no blob file pxlib gives no bytes for a blob stored there.
    if (bytes == nullptr && noBlobFile) return std::monostate{};
    // A blob buffer that a short read filled with zeros, or no buffer at all, is null rather than
    // partly made-up bytes.
    if (blobFaults_.any && (bytes == nullptr || blobFaults_.filled(bytes))) return std::monostate{};
  }
  return convertFieldValue(value, texts);
}

}  // namespace tabulon
