#!/usr/bin/python3
"""Reads the notarization ticket stapled to a flat package apart from the C++
reader, the way macOS looks for it: from the end of the file back, over
16-byte records of "t8lr", a 16-bit version (1), a 16-bit type, a 32-bit
length and 32 reserved bits (0), all little-endian. The file ends with the
ticket's record (type 2), whose length counts the ticket bytes in front of
it; in front of those stands the terminator record (type 1, length 0), and
in front of that the package's own bytes, which must not end in another
record (one left from an earlier staple).

Fails with the reason when anything differs, or when the ticket is not the
one given in hex; otherwise prints where the package's own bytes end and
the records in file order.

    staple_records.py PACKAGE TICKET_HEX
"""
import struct
import sys

RECORD = struct.Struct("<4sHHII")
TERMINATOR, TICKET = 1, 2


def record(data, offset, kind):
    assert offset >= 0, "the file is too short for a %d record" % kind
    magic, version, found_kind, length, reserved = RECORD.unpack_from(data, offset)
    line = "at %d: %r version %d type %d length %d reserved %d" % (offset, magic, version, found_kind, length,
                                                                   reserved)
    assert magic == b"t8lr" and version == 1 and found_kind == kind and reserved == 0, "unexpected record " + line
    return length, line


def staple(data, ticket):
    ticket_at = len(data) - RECORD.size
    length, ticket_line = record(data, ticket_at, TICKET)
    assert length <= ticket_at - RECORD.size, "ticket length %d runs past the file" % length
    assert data[ticket_at - length:ticket_at] == ticket, "the stapled bytes are not the ticket"
    terminator_at = ticket_at - length - RECORD.size
    terminator_length, terminator_line = record(data, terminator_at, TERMINATOR)
    assert terminator_length == 0, "the terminator has a length"
    left = data[:terminator_at]
    assert len(left) < RECORD.size or left[-RECORD.size:-RECORD.size + 4] != b"t8lr", "a record is left in front"
    return ["package bytes end at %d" % terminator_at, terminator_line, ticket_line]


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as package:
        contents = package.read()
    for output in staple(contents, bytes.fromhex(sys.argv[2])):
        print(output)
