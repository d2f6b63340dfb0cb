#!/usr/bin/env python3
"""Writes the PE fixtures of the file version tests into a folder, with cases.txt beside them.

Each fixture is a small PE file built byte by byte here, so that its version, its resource tree
and its faults are exactly what the case says. cases.txt has one line per case:
    <file name> TAB <expected text> TAB <where> TAB <what the case shows> TAB <reason>
where <where> is "all" (our reader and the Windows API must both answer so) or "posix" (only our
reader: wine's version.dll itself faults on a block outside the image, inside GetFileVersionInfoA,
and reads a file's bytes past a section's SizeOfRawData, where our reader stops), and <reason> is
the name of the reason our reader gives for "0.0.0.0" (fileversion/VersionProblem.h; "None" when
it finds a version). A case states either the version it expects or, for "0.0.0.0", the reason.
The output is the same on every run.
"""
import os
import struct
import sys

FILE_ALIGN = 0x200
SECTION_ALIGN = 0x1000
IMAGE_BASE = 0x10000000

MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664
MACHINE_ARM64 = 0xAA64

RT_ICON = 3
RT_VERSION = 16


def align(n, a):
    return (n + a - 1) // a * a


def version_block(ms, ls, *, key="VS_VERSION_INFO", value_length=52, length=None,
                  signature=0xFEEF04BD):
    """VS_VERSIONINFO: wLength, wValueLength, wType, szKey, padding to 4, VS_FIXEDFILEINFO."""
    key_bytes = (key + "\0").encode("utf-16-le")
    head = 6 + len(key_bytes)
    pad = align(head, 4) - head
    fixed = struct.pack("<13I", signature, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x4, 0x2, 0, 0, 0)
    body = key_bytes + b"\0" * pad + fixed[:value_length]
    total = 6 + len(body)
    return struct.pack("<3H", total if length is None else length, value_length, 0) + body


def children(node):
    """A directory's entries as (ID, child) pairs: a dict in ID order, or a list as it stands
    (for a directory that lists one ID twice)."""
    return node if isinstance(node, list) else sorted(node.items())


def resource_section(tree, rva, dirs_last=False):
    """Lays out a three-level resource tree {type: {name: {lang: data}}} at `rva`.

    The root comes first; the other directories follow it, or with `dirs_last` come after the
    data entries and the data, so that the last language directory ends the section.
    Returns the section bytes and the offsets of its parts, for the cases that corrupt them:
    offsets["dir", path] of each directory, offsets["data", type, name, lang] of each data entry
    (the first, where a language is listed twice).
    """
    dirs = []
    queue = [((), tree)]
    while queue:
        path, node = queue.pop(0)
        dirs.append((path, node))
        if len(path) < 2:
            for key, child in children(node):
                queue.append((path + (key,), child))
    leaves = [(path + (lang,), data) for path, node in dirs if len(path) == 2
              for lang, data in children(node)]

    dir_at, entry_at, blob_at = {}, [], []
    pos = 0

    def place_dirs(which):
        nonlocal pos
        for path, node in which:
            dir_at[path] = pos
            pos += 16 + 8 * len(children(node))

    place_dirs(dirs[:1] if dirs_last else dirs)
    for _ in leaves:
        entry_at.append(pos)
        pos += 16
    for _, data in leaves:
        pos = align(pos, 4)
        blob_at.append(pos)
        pos += len(data)
    if dirs_last:
        place_dirs(dirs[1:])

    out = bytearray(pos)
    offsets = {("dir", path): at for path, at in dir_at.items()}
    leaf = 0
    for path, node in dirs:
        at = dir_at[path]
        struct.pack_into("<IIHHHH", out, at, 0, 0, 4, 0, 0, len(children(node)))
        for i, (key, _) in enumerate(children(node)):
            if len(path) < 2:
                target = 0x80000000 | dir_at[path + (key,)]
            else:
                target = entry_at[leaf]
                offsets.setdefault(("data",) + path + (key,), target)
                leaf += 1
            struct.pack_into("<II", out, at + 16 + 8 * i, key, target)
    for (_, data), entry, blob in zip(leaves, entry_at, blob_at):
        struct.pack_into("<IIII", out, entry, rva + blob, len(data), 0, 0)
        out[blob:blob + len(data)] = data
    return bytes(out), offsets


def pe_file(tree, *, machine=MACHINE_I386, plus=False, names=(b".rsrc",), patch=None,
            dirs_last=False, raw_short=None, rva_count=16, section_align=SECTION_ALIGN):
    """A PE image whose last section holds the resources; earlier sections hold filler.

    With `raw_short`, the resource section's SizeOfRawData is that many bytes less than its data,
    not rounded up to the file alignment; the bytes past it are still in the file.
    `rva_count` is NumberOfRvaAndSizes; the 16 data directories are written whatever it says.
    A `section_align` of FILE_ALIGN packs the sections' addresses as tightly as their file data.
    """
    sections = []
    rva = SECTION_ALIGN
    raw = FILE_ALIGN
    contents = []
    for i, name in enumerate(names):
        last = i == len(names) - 1
        if last and tree is not None:
            data, offsets = resource_section(tree, rva, dirs_last)
        else:
            data, offsets = b"\xCC" * 0x40, {}
        raw_size = align(len(data), FILE_ALIGN)
        declared = raw_size if raw_short is None or not last else len(data) - raw_short
        sections.append((name, rva, len(data), raw, declared, offsets))
        contents.append(data.ljust(raw_size, b"\0"))
        rva += align(len(data), section_align)
        raw += raw_size
    size_of_image = rva

    opt_size = 240 if plus else 224
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, 64)
    characteristics = 0x2022 if plus else 0x2102
    coff = struct.pack("<HHIIIHH", machine, len(sections), 0, 0, 0, opt_size, characteristics)
    res = sections[-1] if tree is not None else None
    dirs = [(0, 0)] * 16
    if res is not None:
        dirs[2] = (res[1], res[2])
    common = struct.pack("<BBIII", 14, 0, 0, 0, 0) + struct.pack("<I", 0)  # linker, sizes, entry
    if plus:
        opt = struct.pack("<H", 0x20B) + common + struct.pack("<I", SECTION_ALIGN)  # BaseOfCode
        opt += struct.pack("<QII", IMAGE_BASE, section_align, FILE_ALIGN)
    else:
        opt = struct.pack("<H", 0x10B) + common + struct.pack("<II", SECTION_ALIGN, SECTION_ALIGN)
        opt += struct.pack("<III", IMAGE_BASE, section_align, FILE_ALIGN)
    opt += struct.pack("<HHHHHHI", 6, 0, 0, 0, 6, 0, 0)  # OS, image, subsystem versions, Win32
    opt += struct.pack("<IIIHH", size_of_image, FILE_ALIGN, 0, 2, 0x0140)
    if plus:
        opt += struct.pack("<QQQQ", 0x100000, 0x1000, 0x100000, 0x1000)
    else:
        opt += struct.pack("<IIII", 0x100000, 0x1000, 0x100000, 0x1000)
    opt += struct.pack("<II", 0, rva_count)
    for d in dirs:
        opt += struct.pack("<II", *d)
    assert len(opt) == opt_size, len(opt)
    table = b""
    for name, va, vsize, rawptr, rawsize, _ in sections:
        table += struct.pack("<8sIIIIIIHHI", name, vsize, va, rawsize, rawptr, 0, 0, 0, 0,
                             0x40000040)
    header = (bytes(dos) + b"PE\0\0" + coff + opt + table).ljust(FILE_ALIGN, b"\0")
    image = bytearray(header + b"".join(contents))
    if patch is not None:
        name, va, vsize, rawptr, rawsize, offsets = sections[-1]
        patch(image, rawptr, va, offsets)
    return bytes(image)


def simple(ms, ls, **block):
    return {RT_VERSION: {1: {0x409: version_block(ms, ls, **block)}}}


def put32(image, at, value):
    struct.pack_into("<I", image, at, value)


def put16(image, at, value):
    struct.pack_into("<H", image, at, value)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = []

    def case(name, data, expected, where, what):
        """`expected` is the version ("1.2.3.4") or, where there is none, the reason ("NotPeFile")."""
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        if expected[0].isdigit():
            cases.append((name, expected, where, what, "None"))
        else:
            cases.append((name, "0.0.0.0", where, what, expected))

    v1234 = pe_file(simple(0x00010002, 0x00030004))
    case("v1234.dll", v1234, "1.2.3.4", "all", "a PE32 file of version 1.2.3.4")
    case("v65535.dll", pe_file(simple(0xFFFF0000, 0xFFFF0007), machine=MACHINE_AMD64, plus=True),
         "65535.0.65535.7", "all", "a PE32+ file whose parts of 0xFFFF are written as 65535")
    # 0.0.0.0 is a version like any other when the resource says so; 0.0.0.1 beside it.
    case("v0000.dll", pe_file(simple(0, 0)), "0.0.0.0", "all", "a PE32 file of version 0.0.0.0")
    case("v0001.dll", pe_file(simple(0, 1)), "0.0.0.1", "all", "a PE32 file of version 0.0.0.1")
    case("arm64-data-section.dll",
         pe_file(simple(0x00030001, 0x00040001), machine=MACHINE_ARM64, plus=True,
                 names=(b".text", b".data")),
         "3.1.4.1", "all", "an ARM64 file whose resources sit in a second section named .data")
    case("two-sections.dll", pe_file(simple(0x00030001, 0x00040002), names=(b".text", b"rsrc2")),
         "3.1.4.2", "all", "a file whose resources sit in a second section of another name")
    case("no-version.dll", pe_file({RT_ICON: {1: {0x409: b"\0" * 40}}}),
         "NoVersionResource", "all", "a file with resources but no version resource")
    case("no-resources.dll", pe_file(None, names=(b".text",)),
         "NoResources", "all", "a file without a resource directory")
    case("version-id-2.dll", pe_file({RT_VERSION: {2: {0x409: version_block(0x10002, 0x30004)}}}),
         "NoVersionResource", "all", "a file whose version resource has ID 2, not 1")
    case("lang-english.dll",
         pe_file({RT_VERSION: {1: {0x407: version_block(0x90009, 0x90009),
                                   0x409: version_block(0x10004, 0x00009)}}}),
         "1.4.0.9", "all", "US English is taken over another language listed before it")
    case("lang-neutral.dll",
         pe_file({RT_VERSION: {1: {0x000: version_block(0x20000, 0x00001),
                                   0x409: version_block(0x20000, 0x00002)}}}),
         "2.0.0.1", "all", "the language-neutral version is taken over US English")
    case("lang-first.dll",
         pe_file({RT_VERSION: {1: {0x407: version_block(0x70000, 0x00001),
                                   0x40C: version_block(0x70000, 0x00002)}}}),
         "7.0.0.1", "all", "with neither neutral nor US English, the first language is taken")
    case("bad-signature.dll", pe_file(simple(0x50006, 0x70008, signature=0)),
         "5.6.7.8", "all", "the fixed part's signature is not tested, as on Windows")
    case("plain.txt", b"This is a plain text file, not a program.\n" * 4,
         "NotPeFile", "all", "a plain text file")
    case("empty.bin", b"", "NotPeFile", "all", "an empty file")
    case("mz-far-lfanew.bin", b"MZ" + b"\0" * 58 + struct.pack("<I", 0xFFFFFFF0),
         "BoundExceeded", "all", "a DOS header whose e_lfanew points far past the end")
    case("truncated-headers.dll", v1234[:150], "BoundExceeded", "all",
         "a file cut inside its optional header")
    block_at = v1234.index("VS_VERSION_INFO".encode("utf-16-le"))
    case("truncated-block.dll", v1234[:block_at + 30], "BoundExceeded", "all",
         "a file cut inside its version block")

    def short_fixed(image, rawptr, va, offsets):
        # The fixed part claims, and the block and resource hold, only 20 of its 52 bytes.
        at = rawptr + offsets["data", RT_VERSION, 1, 0x409]
        block = struct.unpack_from("<I", image, at)[0] - va + rawptr
        put16(image, block, 60)
        put16(image, block + 2, 20)
        put32(image, at + 4, 60)
    case("short-fixed.dll", pe_file(simple(0x10002, 0x30004), patch=short_fixed),
         "BadVersionBlock", "all", "a version block whose fixed part is shorter than VS_FIXEDFILEINFO")

    def short_length(image, rawptr, va, offsets):
        at = rawptr + offsets["data", RT_VERSION, 1, 0x409]
        block = struct.unpack_from("<I", image, at)[0] - va + rawptr
        put16(image, block, 40)  # wLength ends the block before its fixed part
    case("short-length.dll", pe_file(simple(0x10002, 0x30004), patch=short_length),
         "1.2.3.4", "all", "a block whose wLength ends before its fixed part: the resource size holds")

    def block_outside(image, rawptr, va, offsets):
        put32(image, rawptr + offsets["data", RT_VERSION, 1, 0x409], va + 0x10000)
    case("block-outside.dll", pe_file(simple(0x10002, 0x30004), patch=block_outside),
         "BoundExceeded", "posix", "a version block that lies outside every section")

    def huge_sizes(image, rawptr, va, offsets):
        at = rawptr + offsets["data", RT_VERSION, 1, 0x409]
        put32(image, at, 0xFFFFFFF0)
        put32(image, at + 4, 0xFFFFFFF0)
    case("huge-sizes.dll", pe_file(simple(0x10002, 0x30004), patch=huge_sizes),
         "BoundExceeded", "posix", "a data entry whose address and size are near 2^32")

    def self_loop(image, rawptr, va, offsets):
        # The name level's entry for ID 1 points back at the root directory.
        put32(image, rawptr + offsets["dir", (RT_VERSION,)] + 16 + 4, 0x80000000)
    case("self-loop.dll", pe_file(simple(0x10002, 0x30004), patch=self_loop),
         "BadResourceTree", "all", "a resource directory that points back at the root")

    def huge_count(image, rawptr, va, offsets):
        put16(image, rawptr + 12, 0xFFFF)  # named entries, none of them there
        put16(image, rawptr + 14, 0xFFFF)
    case("huge-count.dll", pe_file(simple(0x10002, 0x30004), patch=huge_count),
         "BoundExceeded", "all", "a root directory that claims 131070 entries")

    def bad_key(image, rawptr, va, offsets):
        at = rawptr + offsets["data", RT_VERSION, 1, 0x409]
        block = struct.unpack_from("<I", image, at)[0] - va + rawptr
        put16(image, block + 6 + 2 * 14, ord("X"))
    case("other-key.dll", pe_file(simple(0x10002, 0x30004), patch=bad_key),
         "1.2.3.4", "all", "the block's key is not tested, as on Windows")
    case("empty-key.dll", pe_file(simple(0x10002, 0x30004, key="")),
         "1.2.3.4", "all", "a block of 60 bytes whose empty key puts the fixed part at 8")

    case("key-of-four.dll", pe_file(simple(0x10002, 0x30004, key="VS_V")),
         "1.2.3.4", "posix", "a key of four characters: the fixed part right behind its terminator, at 16")
    case("v4660.dll", pe_file(simple(0x1234ABCD, 0x8000FFFF)), "4660.43981.32768.65535", "all",
         "parts above 255, one with its top bit set, are written whole and unsigned")
    case("lang-two-english.dll",
         pe_file({RT_VERSION: {1: [(0x409, version_block(0x10001, 0x00001)),
                                   (0x409, version_block(0x10001, 0x00002))]}}),
         "1.1.0.1", "all", "of two US English entries the first is taken")

    def value_length_51(image, rawptr, va, offsets):
        at = rawptr + offsets["data", RT_VERSION, 1, 0x409]
        put16(image, struct.unpack_from("<I", image, at)[0] - va + rawptr + 2, 51)
    case("short-value-length.dll", pe_file(simple(0x10002, 0x30004), patch=value_length_51),
         "BadVersionBlock", "all", "a wValueLength of 51, under the 52 bytes of VS_FIXEDFILEINFO that are all there")
    case("rva-count-2.dll", pe_file(simple(0x10002, 0x30004), rva_count=2),
         "NoResources", "all", "NumberOfRvaAndSizes 2 ends the directories before the resource entry behind it")
    case("block-at-section-end.dll", pe_file(simple(0x10002, 0x30004), raw_short=0),
         "1.2.3.4", "all", "a version block that ends exactly at its section's SizeOfRawData")
    case("tree-at-section-end.dll", pe_file(simple(0x10002, 0x30004), dirs_last=True, raw_short=0),
         "1.2.3.4", "all", "a language directory that ends exactly at its section's SizeOfRawData")
    case("entry-past-section.dll", pe_file(simple(0x10002, 0x30004), dirs_last=True, raw_short=8),
         "BoundExceeded", "posix", "a language directory whose entry lies in the file just past its section's data")
    case("block-past-section.dll", pe_file(simple(0x10002, 0x30004), raw_short=20),
         "BoundExceeded", "posix", "a version block whose fixed part runs past its section's data")
    case("sections-adjacent.dll",
         pe_file(simple(0x10002, 0x30005), names=(b".text", b".rsrc"), section_align=FILE_ALIGN),
         "1.2.3.5", "all", "resources that start at the address where the section before them ends")

    def type_not_directory(image, rawptr, va, offsets):
        put32(image, rawptr + 16 + 4, offsets["dir", (RT_VERSION,)])  # the directory bit cleared
    case("type-not-directory.dll", pe_file(simple(0x10002, 0x30004), patch=type_not_directory),
         "BadResourceTree", "all", "a root entry for RT_VERSION that points at a directory without saying so")

    def name_not_directory(image, rawptr, va, offsets):
        at = rawptr + offsets["dir", (RT_VERSION,)] + 16 + 4
        put32(image, at, offsets["dir", (RT_VERSION, 1)])  # the directory bit cleared
    case("name-not-directory.dll", pe_file(simple(0x10002, 0x30004), patch=name_not_directory),
         "BadResourceTree", "posix", "a name entry of RT_VERSION that points at a directory without saying so")

    px = bytearray(v1234)
    px[struct.unpack_from("<I", px, 60)[0] + 1] = ord("X")
    case("pe-signature-px.dll", bytes(px), "NotPeFile", "all",
         "a file that is whole but for its PE signature, which reads PX")

    def lang_is_directory(image, rawptr, va, offsets):
        at = rawptr + offsets["dir", (RT_VERSION, 1)] + 16 + 4
        put32(image, at, struct.unpack_from("<I", image, at)[0] | 0x80000000)
    case("lang-is-directory.dll", pe_file(simple(0x10002, 0x30004), patch=lang_is_directory),
         "BadResourceTree", "posix", "a language entry marked as a subdirectory, which is never read as data")

    # Nearly valid files: each is v1234.dll wrong in one byte or field that a check after the
    # first byte must catch.
    lfanew = struct.unpack_from("<I", v1234, 60)[0]
    # Wine's version lookup gives 1.2.3.4 for a PE signature wrong in its third or fourth byte
    # (its loader does not check them): those two rows hold our reader alone.
    for name, at, byte, expected, where, what in [
            ("mz-second-byte.bin", 1, ord("X"), "NotPeFile", "all", "a DOS signature wrong in its second byte (MX)"),
            ("pe-signature-third.dll", lfanew + 2, 1, "NotPeFile", "posix", "a PE signature wrong in its third byte"),
            ("pe-signature-fourth.dll", lfanew + 3, 1, "NotPeFile", "posix",
             "a PE signature wrong in its fourth byte")]:
        near = bytearray(v1234)
        near[at] = byte
        case(name, bytes(near), expected, where, what)
    for size, expected, what in [(1, "NotPeFile", "an optional header of one byte: no magic to read"),
                                 (2, "NoResources", "an optional header of two bytes: a magic, no directories")]:
        near = bytearray(v1234)
        put16(near, lfanew + 4 + 16, size)
        case("optional-header-%d.dll" % size, bytes(near), expected, "posix", what)

    def block_one_short(image, rawptr, va, offsets):
        # The resource holds the block but its last byte: the fixed part is not all there.
        at = rawptr + offsets["data", RT_VERSION, 1, 0x409]
        put32(image, at + 4, struct.unpack_from("<I", image, at + 4)[0] - 1)
    case("block-one-short.dll", pe_file(simple(0x10002, 0x30004), patch=block_one_short),
         "BadVersionBlock", "posix", "a version resource one byte shorter than its block")

    def resource_under_fixed_part(image, rawptr, va, offsets):
        # The resource is a byte short of a block's header and fixed part: the block is bad,
        # not missing.
        put32(image, rawptr + offsets["data", RT_VERSION, 1, 0x409] + 4, 59)
    case("resource-size-59.dll", pe_file(simple(0x10002, 0x30004), patch=resource_under_fixed_part),
         "BadVersionBlock", "posix", "a version resource of 59 bytes, under a block's 8 and the fixed part's 52")

    with open(os.path.join(out, "cases.txt"), "w") as f:
        for row in cases:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
