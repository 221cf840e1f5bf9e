#!/usr/bin/env python3
"""Checks the code signature of every architecture of a Mach-O file and
prints what it found as JSON, one object per architecture.

The load commands are read with macholib; the signature's blobs with struct;
every code page, special slot and the code directory hash are recomputed
with hashlib; the DER entitlements are decoded with asn1crypto and compared
with the XML ones read by plistlib; the designated requirement is decoded
from its operation numbers into text. Any inconsistency is an assertion
failure (a non-zero exit)."""

import hashlib
import json
import plistlib
import struct
import sys

from asn1crypto import core, parser
from macholib import mach_o
from macholib.MachO import MachO

CODE_DIRECTORY = 0xFADE0C02
SUPER_BLOB = 0xFADE0CC0
REQUIREMENT_SET = 0xFADE0C01
REQUIREMENT = 0xFADE0C00
WRAPPER = 0xFADE0B01
XML_ENTITLEMENTS = 0xFADE7171
DER_ENTITLEMENTS = 0xFADE7172
ARCHITECTURES = {0x01000007: "x86_64", 0x0100000C: "arm64"}


def blob_at(data, offset):
    magic, length = struct.unpack_from(">II", data, offset)
    return magic, data[offset:offset + length]


def der_value(encoded):
    """A Python value from one DER element of the entitlements form."""
    class_, method, tag, header, contents, trailer = parser.parse(encoded)
    assert trailer == b"", "trailing bytes after a DER element"
    if (class_, tag) == (0, 1):
        assert contents in (b"\x00", b"\xff"), "BOOLEAN not in DER form"
        return contents == b"\xff"
    if (class_, tag) == (0, 2):
        return core.Integer.load(header + contents).native
    if (class_, tag) == (0, 12):
        return contents.decode("utf-8")
    if (class_, tag) == (0, 16):
        return [der_value(item) for item in elements(contents)]
    if (class_, tag) == (2, 16):
        assert method == 1, "a dictionary must be constructed"
        result = {}
        keys = []
        for entry in elements(contents):
            entry_class, _, entry_tag, _, entry_contents, _ = parser.parse(entry)
            assert (entry_class, entry_tag) == (0, 16), "a dictionary entry is not a SEQUENCE"
            key_element, value_element = elements(entry_contents)
            key = der_value(key_element)
            assert isinstance(key, str), "a dictionary key is not a UTF8String"
            keys.append(key)
            result[key] = der_value(value_element)
        assert keys == sorted(keys, key=lambda text: text.encode("utf-8")), "dictionary keys not sorted"
        return result
    raise AssertionError("unexpected DER element class %d tag %d" % (class_, tag))


def elements(contents):
    found = []
    while contents:
        _, _, _, header, inner, _ = parser.parse(contents, strict=False)
        size = len(header) + len(inner)
        found.append(contents[:size])
        contents = contents[size:]
    return found


def der_entitlements(blob):
    class_, method, tag, _, contents, trailer = parser.parse(blob[8:])
    assert (class_, method, tag) == (1, 1, 16) and trailer == b"", "not [APPLICATION 16]"
    version, dictionary = elements(contents)
    assert der_value(version) == 1, "DER entitlements version is not 1"
    return der_value(dictionary)


def requirement_text(program):
    """The designated requirement as text, decoded operation by operation."""
    position = [0]

    def word():
        value = struct.unpack_from(">I", program, position[0])[0]
        position[0] += 4
        return value

    def data():
        length = word()
        value = program[position[0]:position[0] + length]
        position[0] += (length + 3) // 4 * 4
        return value

    def slot(number):
        return "leaf" if number == 0 else str(number)

    def match():
        operation = word()
        if operation == 0:
            return ""
        if operation == 1:
            return " = " + data().decode()
        raise AssertionError("unknown match %d" % operation)

    def expression():
        operation = word()
        if operation == 6:
            left = expression()
            right = expression()
            return "(%s and %s)" % (left, right)
        if operation == 2:
            return 'identifier "%s"' % data().decode()
        if operation == 15:
            return "anchor apple generic"
        if operation == 14:
            certificate = slot(word())
            oid = core.ObjectIdentifier.load(der_oid(data())).dotted
            return "certificate %s[field.%s]%s" % (certificate, oid, match())
        if operation == 11:
            certificate = slot(word())
            field = data().decode()
            return "certificate %s[%s]%s" % (certificate, field, match())
        raise AssertionError("unknown operation %d" % operation)

    text = expression()
    assert position[0] == len(program), "bytes left after the requirement"
    return text


def der_oid(content):
    return bytes([6, len(content)]) + content


def check_requirements(blob):
    magic, length, count = struct.unpack_from(">III", blob, 0)
    assert magic == REQUIREMENT_SET and length == len(blob) and count == 1
    kind, offset = struct.unpack_from(">II", blob, 12)
    assert kind == 3, "not the designated requirement"
    magic, requirement = blob_at(blob, offset)
    assert magic == REQUIREMENT
    assert struct.unpack_from(">I", requirement, 8)[0] == 1, "not the expression form"
    return requirement_text(requirement[12:])


def c_string(data, offset):
    return data[offset:data.index(b"\0", offset)].decode()


def check_slice(data, header):
    commands = {}
    segments = {}
    sdk = None
    for command, body, _ in header.commands:
        if command.cmd in (mach_o.LC_SEGMENT_64, mach_o.LC_SEGMENT):
            segments[body.segname.rstrip(b"\0").decode()] = body
        elif command.cmd == mach_o.LC_CODE_SIGNATURE:
            commands["signature"] = body
        elif command.cmd == mach_o.LC_BUILD_VERSION:
            sdk = body.sdk
        elif command.cmd == mach_o.LC_VERSION_MIN_MACOSX:
            sdk = body.sdk
    assert "signature" in commands, "no LC_CODE_SIGNATURE"
    dataoff = commands["signature"].dataoff
    datasize = commands["signature"].datasize
    slice_start = header.offset
    slice_bytes = data[slice_start:slice_start + header.size] if header.size else data[slice_start:]
    linkedit = segments["__LINKEDIT"]
    text = segments["__TEXT"]
    assert dataoff % 16 == 0, "dataoff not 16-aligned"
    assert linkedit.fileoff + linkedit.filesize == dataoff + datasize, "__LINKEDIT does not end with the signature"
    assert dataoff + datasize == len(slice_bytes), "the signature does not end the image"
    page = 0x4000 if header.header.cputype == 0x0100000C else 0x1000
    assert linkedit.vmsize >= linkedit.filesize and linkedit.vmsize % page == 0, "__LINKEDIT vmsize"

    signature = slice_bytes[dataoff:dataoff + datasize]
    magic, length, count = struct.unpack_from(">III", signature, 0)
    assert magic == SUPER_BLOB and length <= datasize
    assert signature[length:] == b"\0" * (datasize - length), "padding after the SuperBlob is not zero"
    blobs = {}
    for index in range(count):
        kind, offset = struct.unpack_from(">II", signature, 12 + 8 * index)
        blobs[kind] = blob_at(signature, offset)

    magic, directory = blobs[0]
    assert magic == CODE_DIRECTORY
    (_, length, version, flags, hash_offset, ident_offset, special_slots, code_slots, code_limit, hash_size,
     hash_type, platform, page_shift, _, scatter, team_offset, _, code_limit_64, exec_base, exec_limit,
     exec_flags, runtime, pre_encrypt) = struct.unpack_from(">9I4BIIIIQQQQII", directory, 0)
    assert length == len(directory)
    assert code_limit == dataoff and code_limit_64 == 0
    assert hash_size == 32 and hash_type == 2 and page_shift == 12 and platform == 0 and scatter == 0
    assert code_slots == (code_limit + 4095) // 4096, "code slot count"
    for slot in range(code_slots):
        page_bytes = slice_bytes[slot * 4096:min((slot + 1) * 4096, code_limit)]
        stored = directory[hash_offset + 32 * slot:hash_offset + 32 * (slot + 1)]
        assert stored == hashlib.sha256(page_bytes).digest(), "page %d hash differs" % slot
    specials = {}
    for slot in range(1, special_slots + 1):
        specials[slot] = directory[hash_offset - 32 * slot:hash_offset - 32 * slot + 32]
    for slot, kind in ((2, 2), (5, 5), (7, 7)):
        if kind in blobs:
            assert specials.get(slot) == hashlib.sha256(blobs[kind][1]).digest(), "special slot %d" % slot
        elif slot <= special_slots:
            assert specials[slot] == b"\0" * 32, "absent special slot %d is not zero" % slot
    assert special_slots == max([slot for slot in (1, 2, 3, 5, 7)
                                 if slot in specials and specials[slot] != b"\0" * 32], default=0), "special slot count"

    entitlements_xml = None
    der = None
    if 5 in blobs:
        assert blobs[5][0] == XML_ENTITLEMENTS
        entitlements_xml = blobs[5][1][8:].decode()
    if 7 in blobs:
        assert blobs[7][0] == DER_ENTITLEMENTS
        der = der_entitlements(blobs[7][1])
        assert der == plistlib.loads(blobs[5][1][8:]), "DER entitlements differ from the XML ones"
    if 0x10000 in blobs:
        assert blobs[0x10000][0] == WRAPPER
    return {
        "architecture": ARCHITECTURES.get(header.header.cputype, str(header.header.cputype)),
        "version": version,
        "flags": flags,
        "identifier": c_string(directory, ident_offset),
        "team": c_string(directory, team_offset) if team_offset else None,
        "exec_segment": [exec_base, exec_limit, exec_flags],
        "text_segment": [text.fileoff, text.filesize],
        "runtime": runtime,
        "sdk": sdk,
        "pre_encrypt": pre_encrypt,
        "special_slots": special_slots,
        "special_hashes": {str(slot): value.hex() for slot, value in specials.items()},
        "blob_types": sorted(blobs),
        "requirement": check_requirements(blobs[2][1]) if 2 in blobs else None,
        "entitlements_xml": entitlements_xml,
        "der_entitlements": der,
        "cms": blobs[0x10000][1][8:].hex() if 0x10000 in blobs else None,
        "cdhash": hashlib.sha256(directory).hexdigest()[:40],
        "code_directory": directory.hex(),
        "dataoff": dataoff,
        "datasize": datasize,
    }


def main():
    path = sys.argv[1]
    with open(path, "rb") as stream:
        data = stream.read()
    macho = MachO(path)
    print(json.dumps([check_slice(data, header) for header in macho.headers]))


if __name__ == "__main__":
    main()
