#pragma once
#include "pxlib.h"

#include <stdexcept>
#include <string>

#include "blob_stream.h"
#include "cp1252.h"

namespace tabulon {

// A call that the document's state does not allow (pxlib would crash on it).
class MisusedDocument : public std::logic_error {
  using std::logic_error::logic_error;
};

// The blob file that belongs to a table: its base name (the path without its
// last "." and what follows) with ".MB", else with ".mb"; "" when neither can
// be opened for reading (a folder or a pipe can, and is then refused).
std::string findBlobFile(const std::string& tablePath);

// One pxlib document with the blob stream attached to it, and the state that
// tells which pxlib calls are still safe.
class Document {
 public:
  enum class State { Empty, Open, Closed, Deleted };

  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  State state() const { return state_; }
  // The converter for the texts of this document's records.
  Cp1252Converter& texts() { return texts_; }

  // The pxlib document for calls that pxlib answers in every state but the
  // deleted one (counts, fields, header).
  pxdoc_t* alive() const;
  // The pxlib document for reading records: not once the table is closed.
  pxdoc_t* readable() const;

  // pxlib's result of opening (0 when open), or -1 for a table that its
  // checks refuse. The blob file found beside an open table is attached when
  // its checks pass. A refusal's reason goes to the document's error handler.
  // A document opens one table in its life: once pxlib has closed it, even
  // unopened, pxlib's next open reports success without reading a header.
  int open(const std::string& path);
  // pxlib's result of attaching (0 when attached); -1 when no table is open or
  // the file is refused (missing, a folder, damaged), which leaves the
  // attached blob file in place. Table and blob file are each opened once,
  // read-only, for their checks and for pxlib.
  int attachBlobFile(const std::string& path);
  void close();
  void destroy();

 private:
  pxdoc_t* doc_;
  // The streams pxlib reads; pxlib leaves closing them to their owner.
  FilePtr table_;
  FilePtr blob_;
  Cp1252Converter texts_;
  State state_ = State::Empty;
};

}  // namespace tabulon
