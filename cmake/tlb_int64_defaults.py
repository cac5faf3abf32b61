#!/usr/bin/env python3
"""Writes the default values that widl leaves out of a type library.

widl cannot store a 64-bit integer's default value: it marks the parameter as having one but
writes none, and oleaut32 then refuses the whole member. The type library here uses one such
default, 0 for a pointer-sized module handle, so every 64-bit integer parameter that has a default
but no stored value gets a stored VT_I8 zero. The value goes into the custom-data segment, which
is moved to the end of the file with the new entry after it; every other offset stays as it was.

Usage: tlb_int64_defaults.py FILE.tlb (rewritten in place). Fails when the file is not a type
library that widl wrote.
"""
import struct
import sys

VT_I8 = 20
PARAMFLAG_FHASDEFAULT = 0x20
HELPDLLFLAG = 0x100
SEGMENTS = 15
TYPEINFO_SEGMENT = 0
CUSTDATA_SEGMENT = 11
TYPEINFO_SIZE = 0x64
NO_VALUE = -1


def fail(message):
    sys.exit(f"tlb_int64_defaults.py: {message}")


def main(path):
    data = bytearray(open(path, "rb").read())
    if data[:4] != b"MSFT":
        fail(f"{path} is not a type library in the MSFT format")
    varflags, = struct.unpack_from("<i", data, 0x14)
    typeinfo_count, = struct.unpack_from("<i", data, 0x20)
    position = 0x54 + (4 if varflags & HELPDLLFLAG else 0)
    typeinfo_offsets = struct.unpack_from(f"<{typeinfo_count}i", data, position)
    segment_directory = position + 4 * typeinfo_count

    def segment(index):  # its file offset and length
        return struct.unpack_from("<ii", data, segment_directory + 16 * index)

    typeinfo_table = segment(TYPEINFO_SEGMENT)[0]

    missing = []  # file offsets of default-value slots to fill
    for offset in typeinfo_offsets:
        base = typeinfo_table + offset
        member_data = struct.unpack_from("<i", data, base + 4)[0]
        count = struct.unpack_from("<i", data, base + 0x18)[0]
        functions = count & 0xFFFF
        if functions == 0 or member_data >= len(data):
            continue
        record = member_data + 4
        for _ in range(functions):
            info, = struct.unpack_from("<i", data, record)
            length = info & 0xFFFF
            flags, = struct.unpack_from("<i", data, record + 16)
            arguments, = struct.unpack_from("<h", data, record + 20)
            if flags & 0x1000:
                parameters = record + length - 12 * arguments
                defaults = parameters - 4 * arguments
                for j in range(arguments):
                    vartype, _, parameter_flags = struct.unpack_from("<iii", data, parameters + 12 * j)
                    slot = defaults + 4 * j
                    stored, = struct.unpack_from("<i", data, slot)
                    if (parameter_flags & PARAMFLAG_FHASDEFAULT and stored == NO_VALUE
                            and vartype < 0 and vartype & 0xFFF == VT_I8):
                        missing.append(slot)
            record += length
    if not missing:
        return

    custdata_offset, custdata_length = segment(CUSTDATA_SEGMENT)
    custdata = b""
    if custdata_offset >= 0:
        custdata = bytes(data[custdata_offset:custdata_offset + custdata_length])
    value_offset = len(custdata)
    # A stored value: its VARTYPE, the eight bytes, padding to whole words as widl pads.
    custdata += struct.pack("<Hq", VT_I8, 0) + b"\x57\x57"
    for slot in missing:
        struct.pack_into("<i", data, slot, value_offset)
    struct.pack_into("<ii", data, segment_directory + 16 * CUSTDATA_SEGMENT, len(data), len(custdata))
    data += custdata
    open(path, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail("usage: tlb_int64_defaults.py FILE.tlb")
    main(sys.argv[1])
