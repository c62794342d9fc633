/* Reads every record of a Paradox table through pxlib alone and prints
 * "<records> <seconds> <bytes>": the reference for read_addon.js.
 *   tabulon-bench-pxlib <table> [blob file] */
#define _GNU_SOURCE
#include <paradox.h>
#include <stdio.h>
#include <time.h>

/* pxlib aborts on blob files of whole 4 KiB blocks when it can measure them;
 * like the add-on, hand it a stream that cannot seek to its end. */
static ssize_t read_file(void *file, char *buffer, size_t size) {
  return (ssize_t)fread(buffer, 1, size, file);
}

static int seek_file(void *file, off64_t *offset, int whence) {
  if (whence == SEEK_END || fseeko(file, *offset, whence) != 0) return -1;
  *offset = ftello(file);
  return 0;
}

static int close_file(void *file) { return fclose(file); }

static FILE *open_blob(const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  cookie_io_functions_t io = {read_file, NULL, seek_file, close_file};
  return fopencookie(file, "rb", io);
}

static int holds_bytes(int type) {
  return type == pxfAlpha || type == pxfMemoBLOb || type == pxfBLOb || type == pxfFmtMemoBLOb ||
         type == pxfOLE || type == pxfGraphic || type == pxfBCD || type == pxfBytes;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s <table> [blob file]\n", argv[0]);
    return 64;
  }
  pxdoc_t *doc = PX_new();
  if (PX_open_file(doc, argv[1]) != 0) return 1;
  FILE *blob = NULL;
  if (argc == 3 && ((blob = open_blob(argv[2])) == NULL || PX_set_blob_fp(doc, blob) != 0)) return 1;
  const int fields = PX_get_num_fields(doc);
  const int records = PX_get_num_records(doc);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long bytes = 0;
  for (int r = 0; r < records; r++) {
    pxval_t **values = PX_retrieve_record(doc, r);
    if (values == NULL) return 1;
    for (int f = 0; f < fields; f++) {
      pxval_t *value = values[f];
      if (holds_bytes(value->type) && !value->isnull && value->value.str.val != NULL) {
        bytes += value->value.str.len;
        doc->free(doc, value->value.str.val);
      }
      doc->free(doc, value);
    }
    doc->free(doc, values);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  printf("%d %.3f %ld\n", records, seconds, bytes);
  PX_close(doc);
  PX_delete(doc);
  if (blob != NULL) fclose(blob);
  return 0;
}
