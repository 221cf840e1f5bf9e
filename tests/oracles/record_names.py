#!/usr/bin/python3
"""Prints the ticket record names of a Mach-O executable, a disk image or a
flat package, one per line, computed apart from the C++ readers: macholib
walks the Mach-O headers, hashlib makes the digests.

    record_names.py macho|dmg|pkg FILE
"""
import hashlib
import re
import struct
import sys
import zlib

from macholib.MachO import MachO
from macholib.mach_o import LC_CODE_SIGNATURE

HASHES = {1: hashlib.sha1, 2: hashlib.sha256, 3: hashlib.sha256, 4: hashlib.sha384}
STRENGTH = [4, 2, 3, 1]


def name_of(hash_type, digest):
    return "2/%d/%s" % (hash_type, digest[:20].hex())


def super_blob_name(blob):
    magic, _length, count = struct.unpack(">III", blob[:12])
    assert magic == 0xFADE0CC0, "not a SuperBlob"
    best = None
    for index in range(count):
        slot, offset = struct.unpack(">II", blob[12 + 8 * index:20 + 8 * index])
        if slot != 0 and not 0x1000 <= slot <= 0x1004:
            continue
        cd_magic, cd_length = struct.unpack(">II", blob[offset:offset + 8])
        if cd_magic != 0xFADE0C02:
            continue
        directory = blob[offset:offset + cd_length]
        hash_type = directory[37]
        if best is None or STRENGTH.index(hash_type) < STRENGTH.index(best[0]):
            best = (hash_type, directory)
    assert best is not None, "no code directory"
    return name_of(best[0], HASHES[best[0]](best[1]).digest())


def macho_names(path):
    data = open(path, "rb").read()
    names = []
    for header in MachO(path).headers:
        for command, body, _data in header.commands:
            if command.cmd == LC_CODE_SIGNATURE:
                start = header.offset + body.dataoff
                names.append(super_blob_name(data[start:start + body.datasize]))
    return names


def dmg_names(path):
    data = open(path, "rb").read()
    trailer = data[-512:]
    assert trailer[:4] == b"koly"
    offset, length = struct.unpack(">QQ", trailer[296:312])
    return [super_blob_name(data[offset:offset + length])]


def pkg_names(path):
    data = open(path, "rb").read()
    magic, header_size, _version, compressed, _expanded = struct.unpack(">4sHHQQ", data[:24])
    assert magic == b"xar!"
    toc = zlib.decompress(data[header_size:header_size + compressed]).decode()
    style = re.search(r'<checksum style="([a-z0-9]+)"', toc).group(1)
    kinds = {"sha1": (1, hashlib.sha1), "sha256": (2, hashlib.sha256), "sha512": (5, hashlib.sha512)}
    hash_type, function = kinds[style]
    return [name_of(hash_type, function(data[header_size:header_size + compressed]).digest())]


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    for name in {"macho": macho_names, "dmg": dmg_names, "pkg": pkg_names}[kind](path):
        print(name)
