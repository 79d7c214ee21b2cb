#!/usr/bin/env python3
"""Reads respack packages with nothing but Python's standard library.

    respack_read.py list [-1 [--raw]] PACKAGE    the entries, as `respack list` prints them
    respack_read.py extract PACKAGE NAME [-o FILE]    one entry's bytes to standard output or FILE

docs/format.md describes the file this reads. The reader checks everything a careful reader must
before it believes a number from the file: the header, every directory record, that each entry's
packed bytes lie inside the data region, and that an entry inflates to exactly its recorded size
with a matching checksum. What breaks a rule is reported with the rule it breaks, as `respack`
words it: a damaged header refuses the file; a directory damaged part way still lists the records
before the damage; a damaged entry is never extracted. The exit status is then 1 (2 for a wrong
command line). Copy it freely: it is an example, not a library.
"""

import argparse
import struct
import sys
import zlib

HEADER = struct.Struct("<IiII")  # packageTag, entryCount, directoryOffset, directorySize
RECORD_WORDS = struct.Struct("<IIII")  # flags, offset, size, packedSize
PACKAGE_TAG = 100
HEADER_SIZE = 16
RECORD_FIXED_SIZE = 18  # the 2-byte name length and the four words
MAX_NAME_LENGTH = 259
MAX_ENTRY_SIZE = 0x7FFFFFFF  # an entry's content stays below 2 GiB
MAX_INFLATE_RATIO = 1032  # deflate turns one byte into at most 1032


class Damaged(Exception):
    """The package breaks a rule of the format; the text says which."""


class Entry:
    def __init__(self, name, flags, offset, size, packed_size):
        self.name = name  # bytes, exactly as stored
        self.flags = flags
        self.offset = offset
        self.size = size
        self.packed_size = packed_size


def packed_bytes_inside_data(data_end, offset, packed_size):
    """Whether packed_size bytes at offset lie after the header and before the directory."""
    return packed_size == 0 or (
        HEADER_SIZE <= offset <= data_end and packed_size <= data_end - offset)


def describe_outside_data(data_end, offset, packed_size):
    if offset < HEADER_SIZE:
        where = "begin inside the %d-byte header" % HEADER_SIZE
    elif offset >= data_end:
        where = "lie past the data region's end at offset %d" % data_end
    else:
        where = "run past the data region's end at offset %d" % data_end
    return "(%d at offset %d) %s" % (packed_size, offset, where)


class Package:
    """A package file read whole into memory, its header and directory checked.

    A header that breaks a rule refuses the whole file (Damaged). A directory that breaks a rule
    part way keeps the records before the fault in `entries`, and `damage` says why the rest cannot
    be read. An entry whose packed bytes lie outside the data region is listed but never read."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if len(data) < HEADER_SIZE:
            raise Damaged("not a package: %d bytes, shorter than the %d-byte header"
                          % (len(data), HEADER_SIZE))
        tag, count, directory_offset, _directory_size = HEADER.unpack_from(data, 0)
        # The directory size is not used: the records say how long they are.
        if tag != PACKAGE_TAG:
            raise Damaged("not a package")
        if count < 0:
            raise Damaged("damaged header: negative entry count %d" % count)
        if directory_offset < HEADER_SIZE:
            raise Damaged("damaged header: the directory offset %d lies inside the %d-byte header"
                          % (directory_offset, HEADER_SIZE))
        if directory_offset > len(data):
            raise Damaged("damaged header: the directory offset %d lies outside the file (%d bytes)"
                          % (directory_offset, len(data)))
        self.directory_offset = directory_offset
        self.entries = []
        self.damage = ""
        position = directory_offset
        for index in range(count):
            record = "record %d of %d" % (index + 1, count)
            # Every record must lie wholly inside the file: a count larger than the directory
            # holds stops here after at most one record per 18 bytes, never at a huge allocation.
            name_length = -1
            if len(data) - position >= 2:
                (name_length,) = struct.unpack_from("<h", data, position)
            if name_length < 0 or len(data) - position < RECORD_FIXED_SIZE + name_length:
                self.damage = "damaged directory: %s runs past the end of the file" % record
                break
            if name_length > MAX_NAME_LENGTH:
                self.damage = ("damaged directory: %s has a name of %d bytes, longer than %d"
                               % (record, name_length, MAX_NAME_LENGTH))
                break
            name = data[position + 2:position + 2 + name_length]
            words = RECORD_WORDS.unpack_from(data, position + 2 + name_length)
            self.entries.append(Entry(name, *words))
            position += RECORD_FIXED_SIZE + name_length
        self.directory_end = position

    def unused_bytes(self):
        """Bytes that neither the header, an entry's packed bytes in the data region nor the
        directory use: left by replaced entries, or after the directory."""
        runs = sorted((max(e.offset, HEADER_SIZE), min(e.offset + e.packed_size,
                                                        self.directory_offset))
                      for e in self.entries)
        used = HEADER_SIZE + (self.directory_end - self.directory_offset)
        covered_to = HEADER_SIZE
        for begin, end in runs:  # entries may share bytes: count each byte once
            begin = max(begin, covered_to)
            if end > begin:
                used += end - begin
                covered_to = end
        return max(len(self.data) - used, 0)

    def read(self, entry):
        """The entry's content, or Damaged with the reason."""
        if not packed_bytes_inside_data(self.directory_offset, entry.offset, entry.packed_size):
            raise Damaged("its packed bytes " + describe_outside_data(
                self.directory_offset, entry.offset, entry.packed_size))
        if entry.size > MAX_ENTRY_SIZE:
            raise Damaged("its recorded size of %d bytes is 2 GiB or more" % entry.size)
        if entry.size > entry.packed_size * MAX_INFLATE_RATIO:
            raise Damaged("its recorded size of %d bytes cannot come from %d packed bytes"
                          % (entry.size, entry.packed_size))
        packed = self.data[entry.offset:entry.offset + entry.packed_size]
        inflater = zlib.decompressobj()
        try:
            # One byte more than recorded tells a stream that is too long, without inflating it all.
            content = inflater.decompress(packed, entry.size + 1)
        except zlib.error as error:
            raise Damaged("its packed bytes do not inflate: %s" % error)
        if len(content) > entry.size:
            raise Damaged("it inflates to more bytes than the recorded %d" % entry.size)
        # zlib checks the Adler-32 checksum at the stream's end; a stream cut short never ends.
        # Bytes after the end of the stream are ignored, as the library ignores them.
        if not inflater.eof:
            raise Damaged("its packed bytes do not inflate: the zlib stream is cut off")
        if len(content) < entry.size:
            raise Damaged("it inflates to fewer bytes than the recorded %d" % entry.size)
        return content


def normalized(name):
    """The key under which a host looks a name up: A-Z lowered, '/' turned into '\\'."""
    return name.replace(b"/", b"\\").translate(NORMALIZE)


NORMALIZE = bytes(c + 32 if 65 <= c <= 90 else c for c in range(256))


def designated(entries, name):
    """The entry `name` designates: the one stored under exactly that name, or else the one a host
    is served for it (the last record whose normalized name is the name's)."""
    for entry in entries:
        if entry.name == name:
            return entry
    if not 0 < len(name) <= MAX_NAME_LENGTH:
        return None
    key = normalized(name)
    for entry in reversed(entries):
        if host_key(entry.name) == key:
            return entry
    return None


def host_key(name):
    """The key a host indexes a record's name under: the name up to any zero byte (names are C
    strings to the library), normalized; None for a name no host can look up."""
    cut = name.split(b"\0", 1)[0]
    if len(cut) > MAX_NAME_LENGTH or (not cut and name):
        return None
    return normalized(cut)


def printable(name):
    """A name for a terminal: control characters as \\xNN, every other byte as it is."""
    return b"".join(b"\\x%02x" % c if c < 32 or c == 127 else bytes([c]) for c in name)


def ratio(size, packed_size):
    if size == 0:
        return "-"
    tenths = (packed_size * 1000 + size // 2) // size  # rounded, in integers as respack does
    return "%d.%d%%" % (tenths // 10, tenths % 10)


def size_line(size, packed_size, text):
    return b"%12d %12d %7s  " % (size, packed_size, ratio(size, packed_size).encode()) + text


def command_list(package, path, names_only, raw):
    out = []
    if names_only:
        out = [(e.name if raw else printable(e.name)) for e in package.entries]
    else:
        out.append(b"%12s %12s %7s  name" % (b"size", b"packed", b"ratio"))
        for e in package.entries:
            out.append(size_line(e.size, e.packed_size, printable(e.name)))
        count = len(package.entries)
        total = b"%d %s" % (count, b"entry" if count == 1 else b"entries")
        unused = 0 if package.damage else package.unused_bytes()
        if unused:
            total += b"; %d unused %s (respack compact removes them)" % (
                unused, b"byte" if unused == 1 else b"bytes")
        out.append(size_line(sum(e.size for e in package.entries),
                             sum(e.packed_size for e in package.entries), total))
    sys.stdout.buffer.write(b"".join(line + b"\n" for line in out))
    if package.damage:
        fail(path, package.damage)


def command_extract(package, path, name, output):
    entry = designated(package.entries, name)
    if entry is None:
        if package.damage:
            report(path, package.damage)  # the entry may be among the records lost
        fail(path, "no entry named '%s'" % shown(name))
    try:
        content = package.read(entry)
    except Damaged as damage:
        fail(path, "entry '%s' is damaged: %s" % (shown(entry.name), damage))
    if output is None:
        sys.stdout.buffer.write(content)
    else:
        with open(output, "wb") as f:
            f.write(content)
    if package.damage:
        # The entry was read, but the name may also have meant a record past the damage.
        sys.stdout.buffer.flush()
        fail(path, package.damage)


def shown(name):
    """A name for a message; its bytes reach standard error unchanged (see report)."""
    return printable(name).decode("utf-8", "surrogateescape")


def report(subject, reason):
    sys.stdout.flush()
    line = "respack_read.py: %s: %s\n" % (subject, reason)
    sys.stderr.buffer.write(line.encode("utf-8", "surrogateescape"))
    sys.stderr.flush()


def fail(subject, reason):
    report(subject, reason)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description="Lists respack packages and extracts entries.")
    commands = parser.add_subparsers(dest="command", required=True)
    listing = commands.add_parser("list", help="the entries in directory order")
    listing.add_argument("-1", dest="names_only", action="store_true", help="names only")
    listing.add_argument("--raw", action="store_true", help="with -1: names byte for byte")
    listing.add_argument("package")
    extract = commands.add_parser("extract", help="one entry's content")
    extract.add_argument("package")
    extract.add_argument("name", help="the entry's name, looked up as a host looks it up")
    extract.add_argument("-o", dest="output", help="write to this file, not standard output")
    args = parser.parse_args()
    if args.command == "list" and args.raw and not args.names_only:
        parser.error("--raw goes with -1")
    try:
        package = Package(args.package)
    except OSError as error:
        fail(args.package, error.strerror or str(error))
    except Damaged as damage:
        fail(args.package, str(damage))
    if args.command == "list":
        command_list(package, args.package, args.names_only, args.raw)
    else:
        # Names are bytes. On POSIX the command line's bytes come back exactly; elsewhere the name
        # is taken in the file system's encoding.
        name = args.name.encode(sys.getfilesystemencoding(), "surrogateescape")
        command_extract(package, args.package, name, args.output)


if __name__ == "__main__":
    main()
