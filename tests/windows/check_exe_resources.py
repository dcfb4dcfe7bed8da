#!/usr/bin/env python3
"""Reads the version resource and the application icon back from a built Windows executable.

A small PE resource reader of our own (standard library only): walks the resource directory,
decodes VS_VERSIONINFO (fixed file info and the string table) and compares the icon group with
the .ico file it was compiled from, image by image.

Usage: check_exe_resources.py <vornic-ai.exe> <icon.ico> <version> <company>
Exit 0 when every check holds; prints one line per check.
"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


class PeResources:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.root_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, table + i * 40 + 8)
            self.sections.append((vaddr, max(vsize, rsize), raddr))
        if self.root_rva == 0:
            raise ValueError("no resource directory")
        self.root = self.offset(self.root_rva)

    def offset(self, rva):
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError("address outside every section: %#x" % rva)

    def entries(self, directory):
        named, ids = struct.unpack_from("<12xHH", self.data, directory)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + i * 8)
            yield name, target

    def resources(self, rtype):
        """{id: bytes} of every resource of one type (first language of each)."""
        out = {}
        for name, target in self.entries(self.root):
            if name != rtype or not target & 0x80000000:
                continue
            for rid, sub in self.entries(self.root + (target & 0x7FFFFFFF)):
                langs = list(self.entries(self.root + (sub & 0x7FFFFFFF)))
                rva, size = struct.unpack_from("<II", self.data, self.root + langs[0][1])
                start = self.offset(rva)
                out[rid] = self.data[start:start + size]
        return out


def parse_block(data, pos):
    """One VS_VERSIONINFO-style block: (key, value bytes, value words, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_start = pos + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[cursor:cursor + value_bytes]
    cursor = (cursor + value_bytes + 3) & ~3
    children = []
    while cursor < end:
        child = parse_block(data, cursor)
        children.append(child)
        cursor = (child[4] + 3) & ~3
    return key, value, kind, children, end


def read_version(blob):
    key, value, _, children, _ = parse_block(blob, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError("unexpected version block " + key)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value, 0)
    if signature != 0xFEEF04BD:
        raise ValueError("bad VS_FIXEDFILEINFO signature")
    split = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child in children:
        if child[0] != "StringFileInfo":
            continue
        for table in child[3]:
            for entry in table[3]:
                strings[entry[0]] = entry[1].decode("utf-16-le").rstrip("\0")
    return split(file_ms, file_ls), split(product_ms, product_ls), strings


def read_ico(data):
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + i * 16)
        images.append(((w, h, bits), data[offset:offset + size]))
    return images


def read_icon_group(res):
    groups = res.resources(RT_GROUP_ICON)
    icons = res.resources(RT_ICON)
    if not groups:
        return []
    group = groups[min(groups)]
    _, _, count = struct.unpack_from("<HHH", group, 0)
    images = []
    for i in range(count):
        w, h, _, _, _, bits, _, rid = struct.unpack_from("<BBBBHHIH", group, 6 + i * 14)
        images.append(((w, h, bits), icons.get(rid, b"")))
    return images


def main():
    exe, ico, version, company = sys.argv[1:5]
    failures = 0

    def check(condition, text):
        nonlocal failures
        print(("  ok   " if condition else "  FAIL ") + text)
        failures += 0 if condition else 1

    res = PeResources(open(exe, "rb").read())
    versions = res.resources(RT_VERSION)
    check(len(versions) == 1, "one version resource")
    if versions:
        file_version, product_version, strings = read_version(versions[min(versions)])
        numeric = version + ".0"
        check(file_version == numeric, "numeric file version %s (found %s)" % (numeric, file_version))
        check(product_version == numeric, "numeric product version %s (found %s)" % (numeric, product_version))
        expected = {"FileDescription": "Vornic AI", "ProductName": "Vornic AI", "FileVersion": version,
                    "ProductVersion": version, "CompanyName": company, "OriginalFilename": "vornic-ai.exe"}
        for key, value in expected.items():
            check(strings.get(key) == value, "%s = %r (found %r)" % (key, value, strings.get(key)))
    want = read_ico(open(ico, "rb").read())
    have = read_icon_group(res)
    check(len(have) == len(want) and len(want) > 0,
          "icon group with the %d images of %s (found %d)" % (len(want), ico, len(have)))
    for (shape, image), (have_shape, have_image) in zip(want, have):
        check(shape == have_shape and image == have_image,
              "icon image %dx%d, %d bits, identical to the .ico" % (shape[0] or 256, shape[1] or 256, shape[2]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
