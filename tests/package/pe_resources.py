"""Reads the resources of a Windows executable straight from its bytes, and
the version information inside them, without any tool that wrote them.

    resources(data)          -> [(type, name, language, bytes), ...]
    version_info(data)       -> {"fixed": {...}, "strings": {table: {key: text}},
                                 "translations": [(language, codepage), ...]}

Identifiers are numbers; named entries come back as strings."""
import struct

FIXED_SIGNATURE = 0xFEEF04BD


class Malformed(Exception):
    pass


def _unpack(layout, data, offset):
    size = struct.calcsize(layout)
    if offset < 0 or offset + size > len(data):
        raise Malformed("read of %d bytes at %d is outside the data" % (size, offset))
    return struct.unpack_from(layout, data, offset)


def _sections(data):
    if data[:2] != b"MZ":
        raise Malformed("no MZ header")
    (pe,) = _unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise Malformed("no PE signature")
    _, count, _, _, _, optional_size, _ = _unpack("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    (magic,) = _unpack("<H", data, optional)
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
    if directories < optional:
        raise Malformed("optional header magic %#x" % magic)
    resource_rva, resource_size = _unpack("<II", data, directories + 2 * 8)
    sections = []
    table = optional + optional_size
    for i in range(count):
        _, virtual_size, address, raw_size, raw_offset = _unpack("<8sIIII", data, table + 40 * i)
        sections.append((address, max(virtual_size, raw_size), raw_offset, raw_size))
    return sections, resource_rva, resource_size


def _file_offset(sections, rva, size):
    for address, extent, raw_offset, raw_size in sections:
        if address <= rva and rva + size <= address + extent:
            if rva - address + size > raw_size:
                raise Malformed("data at rva %#x lies past the section's file data" % rva)
            return raw_offset + rva - address
    raise Malformed("rva %#x is in no section" % rva)


def resources(data):
    sections, root_rva, root_size = _sections(data)
    if root_rva == 0:
        return []
    root = _file_offset(sections, root_rva, root_size)
    found = []

    def entry_name(value):
        if value & 0x80000000:
            offset = root + (value & 0x7FFFFFFF)
            (length,) = _unpack("<H", data, offset)
            return data[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")
        return value

    def walk(offset, path):
        if len(path) > 3:
            raise Malformed("resource tree deeper than type, name, language")
        named, numbered = _unpack("<HH", data, offset + 12)
        for i in range(named + numbered):
            name, target = _unpack("<II", data, offset + 16 + 8 * i)
            key = path + [entry_name(name)]
            if target & 0x80000000:
                walk(root + (target & 0x7FFFFFFF), key)
            else:
                if len(key) != 3:
                    raise Malformed("resource data at level %d" % len(key))
                rva, size, _, _ = _unpack("<IIII", data, root + target)
                start = _file_offset(sections, rva, size)
                found.append((key[0], key[1], key[2], data[start:start + size]))

    walk(root, [])
    return found


def _align(offset):
    return (offset + 3) & ~3


def _block(data, offset):
    """One version block: (key, value bytes, value type, children, end)."""
    length, value_length, kind = _unpack("<HHH", data, offset)
    if length < 6 or offset + length > len(data):
        raise Malformed("version block of length %d at %d" % (length, offset))
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise Malformed("version block key without end")
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = _align(key_end + 2)
    # Text values count their length in characters, binary ones in bytes.
    value_end = min(end, value_start + (2 * value_length if kind == 1 else value_length))
    value = data[value_start:value_end]
    children = []
    child = _align(value_end)
    while child < end:
        children.append(_block(data, child))
        child = _align(children[-1][4])
    return key, value, kind, children, end


def version_info(data):
    key, value, _, children, _ = _block(data, 0)
    if key != "VS_VERSION_INFO":
        raise Malformed("version resource key %r" % key)
    fields = _unpack("<13I", value, 0)
    if fields[0] != FIXED_SIGNATURE:
        raise Malformed("fixed file information signature %#x" % fields[0])
    fixed = {
        "file_version": (fields[2] >> 16, fields[2] & 0xFFFF, fields[3] >> 16, fields[3] & 0xFFFF),
        "product_version": (fields[4] >> 16, fields[4] & 0xFFFF, fields[5] >> 16, fields[5] & 0xFFFF),
        "flags": fields[7] & fields[6],
        "os": fields[8],
        "type": fields[9],
    }
    strings, translations = {}, []
    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table, _, _, entries, _ in grandchildren:
                strings[table] = {
                    name: text.decode("utf-16-le").split("\0")[0]
                    for name, text, _, _, _ in entries
                }
        elif child_key == "VarFileInfo":
            for var, raw, _, _, _ in grandchildren:
                if var == "Translation":
                    translations += [struct.unpack_from("<HH", raw, i)
                                     for i in range(0, len(raw) - 3, 4)]
    return {"fixed": fixed, "strings": strings, "translations": translations}
