#!/usr/bin/env python3
"""The Python reader of examples/python against packages the respack tool makes.

It must list what `respack list` lists (the table, the names alone, the sizes and offsets of
`list --json`), give the bytes `respack cat` gives for every entry, and refuse a damaged package
with the words the tool uses. The worked examples of docs/format.md must be the bytes the tool and the library write.

Usage: python_reader_test.py RESPACK_TOOL SOURCE_FOLDER SHARED_LIBRARY|-
"""

import ctypes
import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = None
SOURCE = None
READER = None
LIBRARY = None


def load_reader():
    found = importlib.util.spec_from_file_location("respack_read", READER)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


def tool(cwd, *args):
    return run([TOOL] + list(args), cwd)


def reader(cwd, *args):
    return run([sys.executable, READER] + list(args), cwd)


def reasons(stderr, program):
    """The lines of an error report without the program's name: "PATH: REASON"."""
    lines = stderr.decode("utf-8", "replace").splitlines()
    prefix = program + ": "
    return [line[len(prefix):] if line.startswith(prefix) else line for line in lines]


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


# A tree with a nested folder, an empty file, names in UTF-8 and in Latin-1 (not UTF-8), a name
# with a control character, a file that compresses well and one that does not.
TREE = {
    b"sets/a.txt": b"hello\n",
    b"sets/sub/empty": b"",
    b"sets/sub/deeper/noise.bin": bytes((i * 7919 + (i >> 3) * 104729) % 251 for i in range(5000)),
    b"sets/big.txt": b"a line that repeats, over and over\n" * 3000,
    b"sets/caf\xc3\xa9.txt": b"UTF-8 name",
    b"sets/lat\xe9.txt": b"Latin-1 name",
    b"sets/tab\tname": b"a control character in the name",
    b"sets/Z upper.txt": b"letter case kept",
}


def expected_names(files):
    """The names `create sets` gives, in its order: a depth-first walk, each folder's items in
    byte order, joined with '\\'."""
    tree = {}
    for path in files:
        node = tree
        parts = path.split(b"/")
        for part in parts[:-1]:
            node = node.setdefault(part, {})
        node[parts[-1]] = None
    names = []

    def walk(node, prefix):
        for part in sorted(node):
            if node[part] is None:
                names.append(prefix + part)
            else:
                walk(node[part], prefix + part + b"\\")

    walk(tree, b"")
    return names


def json_name(item):
    return bytes.fromhex(item["nameHex"]) if "nameHex" in item else item["name"].encode("utf-8")


class ReaderAgainstTool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="respack-python-reader-")
        write_tree(self.dir.encode(), TREE)
        code, _, err = tool(self.dir, "create", "-q", "p.pkg", "sets")
        self.assertEqual(0, code, err)
        self.package = os.path.join(self.dir, "p.pkg")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def assertListsAsTheTool(self, package, code=0):
        """Every listing of the reader is the tool's, byte for byte, with the same outcome."""
        for options in ([], ["-1"], ["-1", "--raw"]):
            with self.subTest(options=options):
                mine = reader(self.dir, "list", *options, package)
                theirs = tool(self.dir, "list", *options, package)
                self.assertEqual(code, mine[0], mine[2])
                self.assertEqual(theirs[0], mine[0], theirs[2])
                self.assertEqual(theirs[1], mine[1])
                self.assertEqual(reasons(theirs[2], "respack"), reasons(mine[2], "respack_read.py"))

    def entries_of_json(self, package):
        code, out, err = tool(self.dir, "list", "--json", package)
        self.assertEqual(0, code, err)
        return [(json_name(item), item["size"], item["packedSize"], item["offset"])
                for item in json.loads(out)["entries"]]

    def test_lists_the_names_and_sizes_the_tool_lists(self):
        self.assertListsAsTheTool("p.pkg")
        names = expected_names(TREE)
        # The table's names are escaped, so the names themselves come from the module.
        package = load_reader().Package(self.package)
        self.assertEqual(names, [e.name for e in package.entries])
        self.assertEqual(self.entries_of_json("p.pkg"),
                         [(e.name, e.size, e.packed_size, e.offset) for e in package.entries])
        self.assertEqual([len(TREE[n.replace(b"\\", b"/")]) for n in names],
                         [e.size for e in package.entries])

    def test_extracts_every_entry_as_the_tool_does(self):
        for name in expected_names(TREE):
            with self.subTest(name=name):
                content = TREE[name.replace(b"\\", b"/")]
                code, out, err = reader(self.dir, "extract", "p.pkg", name)
                self.assertEqual(0, code, err)
                self.assertEqual(content, out)
                code, cat, err = tool(self.dir, "cat", "p.pkg", name)
                self.assertEqual(0, code, err)
                self.assertEqual(cat, out)
                # Looked up as a host looks it up: letter case of A-Z and '/' for '\' are free.
                other = name.upper().replace(b"\\", b"/")
                code, out, err = reader(self.dir, "extract", "p.pkg", other, "-o", "out.bin")
                self.assertEqual(0, code, err)
                self.assertEqual(b"", out)
                with open(os.path.join(self.dir, "out.bin"), "rb") as f:
                    self.assertEqual(content, f.read())

    def test_a_name_no_entry_has_is_refused(self):
        # Letter case folds only for A-Z: an accented capital is another name.
        for name in (b"sets\\missing", b"SETS\\CAF\xc3\x89.TXT", b"sets"):
            with self.subTest(name=name):
                code, out, err = reader(self.dir, "extract", "p.pkg", name)
                self.assertEqual(1, code)
                self.assertEqual(b"", out)
                theirs = tool(self.dir, "cat", "p.pkg", name)
                self.assertEqual(1, theirs[0])
                self.assertEqual(reasons(theirs[2], "respack"), reasons(err, "respack_read.py"))

    def test_an_edited_package_lists_as_the_tool_lists_it(self):
        # A deleted entry takes its bytes along; a replaced one leaves unused bytes behind.
        write_tree(self.dir.encode(), {b"new.txt": b"the replacement, longer than before\n"})
        code, _, err = tool(self.dir, "delete", "-q", "p.pkg", "sets\\big.txt")
        self.assertEqual(0, code, err)
        code, _, err = tool(self.dir, "add", "-q", "--as", "sets\\a.txt", "p.pkg", "new.txt")
        self.assertEqual(0, code, err)
        self.assertListsAsTheTool("p.pkg")
        self.assertGreater(load_reader().Package(self.package).unused_bytes(), 0)
        code, out, _ = reader(self.dir, "extract", "p.pkg", "sets/A.TXT")
        self.assertEqual((0, b"the replacement, longer than before\n"), (code, out))

    def damaged(self, change):
        """A copy of the package, changed by `change`(bytearray, directory offset)."""
        with open(self.package, "rb") as f:
            data = bytearray(f.read())
        change(data, struct.unpack_from("<I", data, 8)[0])
        with open(os.path.join(self.dir, "d.pkg"), "wb") as f:
            f.write(data)
        return "d.pkg"

    def test_a_damaged_header_or_directory_is_refused_with_the_tools_words(self):
        def cut(length):
            return lambda data, _: data.__delitem__(slice(length, None))

        def word(offset, value, kind="<I"):
            return lambda data, _: struct.pack_into(kind, data, offset, value)

        def long_name(data, directory):
            # The first record's name made 260 bytes long, the record still inside the file.
            data.extend(bytes(300))
            struct.pack_into("<h", data, directory, 260)

        def negative_name(data, directory):
            struct.pack_into("<h", data, directory, -5)

        cases = [
            ("shorter than the header", cut(10), 1),
            ("no package tag", word(0, 101), 1),
            ("a negative entry count", word(4, -1, "<i"), 1),
            ("a directory past the end", word(8, 1 << 20), 1),
            ("a directory inside the header", word(8, 8), 1),
            ("the last record cut short", cut(-3), 1),
            ("more records counted than there are", word(4, len(TREE) + 1, "<i"), 1),
            ("a name longer than 259 bytes", long_name, 1),
            ("a negative name length", negative_name, 1),
        ]
        first, last = expected_names(TREE)[0], expected_names(TREE)[-1]
        for what, change, code in cases:
            with self.subTest(damage=what):
                package = self.damaged(change)
                self.assertListsAsTheTool(package, code)
                # An entry before a damaged record is still read, one from it on is not there, and
                # nothing is read past a damaged header: as the tool does.
                for name in (first, last):
                    mine = reader(self.dir, "extract", package, name)
                    theirs = tool(self.dir, "cat", package, name)
                    self.assertEqual(theirs[:2], mine[:2], mine[2])
                    self.assertEqual(reasons(theirs[2], "respack"),
                                     reasons(mine[2], "respack_read.py"))

    def test_a_damaged_entry_is_refused_and_the_others_still_read(self):
        package = load_reader().Package(self.package)
        names = [e.name for e in package.entries]
        target = names.index(b"sets\\a.txt")
        # Where each record's words begin: after its 2-byte length and its name.
        words = []
        position = package.directory_offset
        for e in package.entries:
            words.append(position + 2 + len(e.name))
            position += 18 + len(e.name)
        entry = package.entries[target]

        def flip(offset):
            return lambda data, _: data.__setitem__(offset, data[offset] ^ 0x5A)

        def record_word(index, value):
            return lambda data, _: struct.pack_into("<I", data, words[target] + 4 * index, value)

        # Damage found before anything is inflated is told in the tool's words; the inflater's
        # own words differ from zlib's, so for the rest only the entry's refusal is compared.
        cases = [
            ("a flipped byte in the packed data", flip(entry.offset + 4), False),
            ("a flipped checksum byte", flip(entry.offset + entry.packed_size - 1), False),
            ("a recorded size one too large", record_word(2, entry.size + 1), False),
            ("a stream cut off before its checksum", record_word(3, entry.packed_size - 4), False),
            ("a recorded size one too small", record_word(2, entry.size - 1), False),
            ("a size of 2 GiB or more", record_word(2, 0xFFFFFFF0), True),
            ("a size more than the packed bytes can hold",
             record_word(2, entry.packed_size * 1032 + 1), True),
            ("packed bytes past the data region", record_word(1, package.directory_offset + 2),
             True),
            ("packed bytes inside the header", record_word(1, 4), True),
            ("packed bytes running into the directory",
             record_word(3, package.directory_offset - entry.offset + 1), True),
        ]
        for what, change, same_words in cases:
            with self.subTest(damage=what):
                damaged = self.damaged(change)
                # The directory holds together: both list it alike.
                self.assertListsAsTheTool(damaged, 0)
                mine = reader(self.dir, "extract", damaged, "sets\\a.txt")
                theirs = tool(self.dir, "cat", damaged, "sets\\a.txt")
                self.assertEqual((1, b""), mine[:2])
                self.assertEqual((1, b""), theirs[:2])
                told = reasons(mine[2], "respack_read.py")
                prefix = damaged + ": entry 'sets\\a.txt' is damaged: "
                self.assertTrue(told[0].startswith(prefix), mine[2])
                if same_words:
                    self.assertEqual(reasons(theirs[2], "respack"), told)
                # The other entries are still read.
                other = names[(target + 1) % len(names)]
                code, out, err = reader(self.dir, "extract", damaged, other)
                self.assertEqual(0, code, err)
                self.assertEqual(TREE[other.replace(b"\\", b"/")], out)


def documented_dump(heading):
    """The bytes of the first hex dump after `heading` in docs/format.md."""
    with open(os.path.join(SOURCE, "docs", "format.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(heading):]
    block = section[section.index("```"):]
    block = block[3:block.index("```", 3)]
    documented = bytearray()
    offset = 0
    for line in block.splitlines():
        match = re.match(r"^([0-9a-f]{8}): ((?:[0-9a-f]{2} ?)+)", line)
        if match:
            assert int(match.group(1), 16) == offset, line
            row = bytes.fromhex(match.group(2))
            documented += row
            offset += len(row)
    return bytes(documented)


class WorkedExample(unittest.TestCase):
    def test_the_documents_package_is_what_the_tool_writes(self):
        documented = documented_dump("### A worked example")
        self.assertGreater(len(documented), 16)

        folder = tempfile.mkdtemp(prefix="respack-worked-example-")
        try:
            write_tree(folder.encode(), {b"sets/a.txt": b"hello\n", b"sets/sub/empty": b""})
            code, _, err = tool(folder, "create", "-q", "tiny.pkg", "sets")
            self.assertEqual(0, code, err)
            with open(os.path.join(folder, "tiny.pkg"), "rb") as f:
                self.assertEqual(documented, f.read())
            code, out, err = reader(folder, "extract", "tiny.pkg", "sets\\a.txt")
            self.assertEqual((0, b"hello\n"), (code, out), err)
        finally:
            shutil.rmtree(folder)


    def test_the_documents_image_set_is_what_save_img_file_writes(self):
        documented = documented_dump("### A worked image set")
        self.assertGreater(len(documented), 20)
        # The blocks as a host holds them: each a 16-byte head and its bytes.
        if LIBRARY is None:
            self.skipTest("no shared library to load: built with a sanitizer, whose runtime "
                          "Python did not start with")
        blocks = [struct.pack("<4I", 1, 1, 4, 0) + bytes([0x11, 0x22, 0x33, 0x44]),
                  struct.pack("<4I", 1, 1, 1, 2) + bytes([0x55, 0x66])]
        library = ctypes.CDLL(LIBRARY)
        library.SaveImgFile.restype = ctypes.c_ubyte
        library.SaveImgFile.argtypes = [ctypes.c_char_p, ctypes.c_uint32,
                                        ctypes.POINTER(ctypes.c_uint32),
                                        ctypes.POINTER(ctypes.c_void_p)]
        buffers = [ctypes.create_string_buffer(block, len(block)) for block in blocks]
        images = (ctypes.c_void_p * 2)(*[ctypes.addressof(b) for b in buffers])
        values = (ctypes.c_uint32 * 2)(5, 6)
        folder = tempfile.mkdtemp(prefix="respack-worked-set-")
        try:
            path = os.path.join(folder, "two.img")
            self.assertEqual(1, library.SaveImgFile(path.encode(), 2, values, images))
            with open(path, "rb") as f:
                self.assertEqual(documented, f.read())
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: python_reader_test.py RESPACK_TOOL SOURCE_FOLDER SHARED_LIBRARY")
    TOOL = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    # "-": the library is not loaded (a sanitizer build, whose runtime must start with the process).
    LIBRARY = None if sys.argv[3] == "-" else os.path.abspath(sys.argv[3])
    READER = os.path.join(SOURCE, "examples", "python", "respack_read.py")
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
