#include "document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "blob_reads.h"
#include "file_checks.h"
#include "file_reader.h"
#include "opened_file.h"

namespace tabulon {

namespace {

// Whatever opens for reading is taken, so that the checks can say why a
// folder or a pipe is no blob file; O_NONBLOCK, or a pipe waits for a writer.
bool canRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

using ErrorHandler = void (*)(pxdoc_t*, int, const char*, void*);

struct SavedHandler {
  ErrorHandler handler;
  void* data;
};

// pxlib reports the stream's refusal to seek to its end as an error, though
// it is what openBlobStream intends; everything else reaches pxlib's handler.
void quietAboutBlobSize(pxdoc_t* doc, int level, const char* message, void* data) {
  if (std::strcmp(message, "Could not go to end of blob file.") == 0) return;
  const auto* saved = static_cast<const SavedHandler*>(data);
  if (saved->handler != nullptr) saved->handler(doc, level, message, saved->data);
}

// pxlib leaves the header and the stream record of a blob file attached with
// PX_set_blob_fp allocated when it closes the blob file: release them too.
void releaseBlob(pxdoc_t* doc, pxblob_t* blob) {
  forgetBlobReads(blob);
  PX_close_blob(blob);
  if (blob->mb_head != nullptr) doc->free(doc, blob->mb_head);
  blob->mb_head = nullptr;
  if (blob->mb_stream != nullptr) doc->free(doc, blob->mb_stream);
  blob->mb_stream = nullptr;
  PX_delete_blob(blob);
}

// A refused file fails like one that pxlib cannot open: the result is -1 and
// the reason goes to the document's error handler, with pxlib's own messages.
int refuse(pxdoc_t* doc, const char* kind, const std::string& path, const std::string& reason) {
  const std::string message = std::string(kind) + " " + path + " is refused: " + reason;
  if (doc->errorhandler != nullptr)
    doc->errorhandler(doc, PX_RuntimeError, message.c_str(), doc->errorhandler_user_data);
  return -1;
}

}  // namespace

std::string findBlobFile(const std::string& tablePath) {
  const auto dot = tablePath.rfind('.');
  const std::string base = dot == std::string::npos ? tablePath : tablePath.substr(0, dot);
  for (const char* extension : {".MB", ".mb"}) {
    if (canRead(base + extension)) return base + extension;
  }
  return {};
}

Document::Document() : doc_(PX_new()) {
  if (doc_ == nullptr) throw std::bad_alloc();
}

Document::~Document() {
  if (state_ != State::Deleted) destroy();
}

pxdoc_t* Document::alive() const {
  if (state_ == State::Deleted) throw MisusedDocument("PXDoc has been deleted");
  return doc_;
}

pxdoc_t* Document::readable() const {
  if (state_ == State::Closed) throw MisusedDocument("PXDoc is closed");
  return alive();
}

int Document::open(const std::string& path) {
  alive();
  if (state_ == State::Open)
    throw MisusedDocument("PXDoc already has a table open; create another with PX_new");
  if (state_ == State::Closed) throw MisusedDocument("PXDoc is closed; create another with PX_new");
  // One read-only open: the file checked is the file pxlib reads, and a table
  // that may be read but not written opens.
  std::string why;
  const auto file = OpenedFile::open(path, why);
  if (!file) return refuse(doc_, "Paradox table", path, why);
  if (const auto damage = tableDamage(file->descriptor()))
    return refuse(doc_, "Paradox table", path, *damage);
  FilePtr table = openReadStream(file->descriptor(), ReadStreamOptions{});
  if (!table) return refuse(doc_, "Paradox table", path, "no stream can read it");

  const int result = PX_open_fp(doc_, table.get());
  if (result != 0) return result;
  table_ = std::move(table);
  state_ = State::Open;
  // A blob file that is refused or vanished leaves the table open without it.
  const std::string blobPath = findBlobFile(path);
  if (!blobPath.empty()) attachBlobFile(blobPath);
  return 0;
}

int Document::attachBlobFile(const std::string& path) {
  alive();
  if (state_ != State::Open) return -1;
  std::string why;
  const auto file = OpenedFile::open(path, why);
  if (!file) return refuse(doc_, "Blob file", path, why);
  if (const auto damage = blobDamage(file->descriptor()))
    return refuse(doc_, "Blob file", path, *damage);
  FilePtr stream = openBlobStream(file->descriptor());
  if (!stream) return refuse(doc_, "Blob file", path, "no stream can read it");
  // pxlib would drop the blob it holds without releasing it; keep it aside
  // until the new one is attached.
  pxblob_t* previous = doc_->px_blob;
  doc_->px_blob = nullptr;
  SavedHandler saved{doc_->errorhandler, doc_->errorhandler_user_data};
  doc_->errorhandler = quietAboutBlobSize;
  doc_->errorhandler_user_data = &saved;
  const int result = PX_set_blob_fp(doc_, stream.get());
  doc_->errorhandler = saved.handler;
  doc_->errorhandler_user_data = saved.data;
  if (result != 0) {
    doc_->px_blob = previous;
    return result;
  }
  if (previous != nullptr) releaseBlob(doc_, previous);
  watchBlobReads(doc_->px_blob, FileReader(file->descriptor()).size());
  blob_ = std::move(stream);
  return 0;
}

void Document::close() {
  alive();
  if (state_ == State::Closed) return;
  if (doc_->px_blob != nullptr) {
    releaseBlob(doc_, doc_->px_blob);
    doc_->px_blob = nullptr;
  }
  PX_close(doc_);
  blob_.reset();
  table_.reset();
  state_ = State::Closed;
}

void Document::destroy() {
  alive();
  if (state_ == State::Open) close();
  PX_delete(doc_);
  doc_ = nullptr;
  state_ = State::Deleted;
}

}  // namespace tabulon
