// A stream over a file on disk, through standard I/O behind the platform's file system.
#ifndef RESPACK_STREAM_DISK_STREAM_H_
#define RESPACK_STREAM_DISK_STREAM_H_

#include "platform/file.h"
#include "stream/stream.h"

namespace respack {

class CDiskStream : public CStream {
 public:
  // Opens its files through `files` (the process's file system unless another is given), which
  // must outlive the stream.
  explicit CDiskStream(platform::FileSystem& files = platform::DefaultFileSystem())
      : files_(files) {}
  ~CDiskStream() override = default;

  // Opens `path` on an idle stream: "rb", with 'w' for OPEN_WRITE and 't' for OPEN_TEXT. Records
  // the file's size. False, leaving the stream as it was, when the file cannot be opened or its
  // size cannot be told (the position cannot be set or read, or the file is 2 GiB or longer),
  // when `flags` is 0 (an open stream must not look idle) or when the stream already holds a
  // file.
  bool Open(const char* path, int flags);

  void Close() override;
  // On a stream that is not open: Read gives 0, Write false, Seek -1 and IsEof true. A null buffer
  // reads 0 bytes and writes none.
  unsigned int Read(void* buffer, unsigned int length) override;
  // Writes the bytes as one block and flushes them; false for a failed, short or empty write.
  bool Write(const void* buffer, unsigned int length) override;
  // Origins STREAM_SEEK_SET, STREAM_SEEK_CUR, anything else from the end (offset added to the end).
  // A move the system refuses leaves the position where it was, and that position is the answer;
  // -1 when not even it can be told.
  int Seek(int offset, int origin) override;
  // stdio's end-of-file indicator: set once a read runs into the end.
  bool IsEof() override;

 private:
  platform::FileSystem& files_;
  platform::BufferedFile file_;
};

}  // namespace respack

#endif  // RESPACK_STREAM_DISK_STREAM_H_
