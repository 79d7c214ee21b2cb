// Creates a new package file: packed entries are appended one after another, and Finish writes the
// directory and the header.
#ifndef RESPACK_AUTHORING_PACKAGE_WRITER_H_
#define RESPACK_AUTHORING_PACKAGE_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <vector>

#include "package/package_format.h"

class CPackageWriter {
 public:
  CPackageWriter() = default;
  // Closes a package that was never finished; it then reads as the package it was at Create.
  ~CPackageWriter();
  CPackageWriter(const CPackageWriter&) = delete;
  CPackageWriter& operator=(const CPackageWriter&) = delete;

  // Replaces any file at `path` by an empty package (the 16-byte header {100, 0, 16, 0}) and keeps
  // it open for update. False when the file cannot be created or written, which includes a package
  // that is mounted.
  bool Create(const char* path);
  // Appends `packedSize` packed bytes (a zlib stream of `size` bytes of content) under `name`,
  // replacing the record of an entry of exactly that name. False when the bytes cannot be written
  // or the name is longer than platform::kMaxPath; the directory is then as it was.
  bool AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                uint32_t flags);
  // Writes the directory and the header and closes the file. False when a write fails.
  bool Finish();

  const PackageHeader& Header() const { return header_; }
  const std::vector<DirectoryEntry>& Directory() const { return directory_; }

 private:
  std::FILE* file_ = nullptr;
  std::vector<DirectoryEntry> directory_;
  PackageHeader header_;
};

#endif  // RESPACK_AUTHORING_PACKAGE_WRITER_H_
