#!/usr/bin/env python3
"""Writes framework/ZtCp932Table.cpp, the code page 932 tables of the text helpers.

The engine's multibyte text is Shift-JIS as Windows code page 932 defines it.
Python's "cp932" codec decodes exactly that mapping, except that it also gives
values to bytes the code page leaves unassigned (0x80, 0xA0, 0xFD-0xFF) and to
the user-defined area (leads 0xF0-0xF9, private-use characters). Those are left
out here, which leaves the 7,979 codes the converters know: the single bytes
0x01-0xFF (190 of them mapped) and the 7,724 double-byte codes up to 0xFC4B.

Tables written (see framework/ZtText.h):
  kSingleByte[256]       UTF-16 unit of each single byte, 0 when unmapped
  kLeadRow[256]          row of a lead byte in kDoubleByte plus 1, 0 when none
  kDoubleByte[rows][189] UTF-16 unit of lead/second byte (second 0x40-0xFC), 0 when none

Run from anywhere:  python3 tools/gen_cp932_table.py [output path]
"""

import os
import sys

TRAIL_FIRST = 0x40
TRAIL_LAST = 0xFC
TRAIL_COUNT = TRAIL_LAST - TRAIL_FIRST + 1
SINGLE_MAPPED = 190
DOUBLE_MAPPED = 7724


def single_byte_table():
    table = [0] * 256
    for b in range(0x01, 0x100):
        if b <= 0x7F or 0xA1 <= b <= 0xDF:
            text = bytes([b]).decode("cp932")
            assert len(text) == 1
            table[b] = ord(text)
    return table


def is_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def double_byte_rows():
    rows = {}
    for lead in range(0x81, 0xFD):
        if not is_lead(lead) or 0xF0 <= lead <= 0xF9:
            continue  # not a lead, or the user-defined area
        row = [0] * TRAIL_COUNT
        for trail in range(TRAIL_FIRST, TRAIL_LAST + 1):
            try:
                text = bytes([lead, trail]).decode("cp932")
            except UnicodeDecodeError:
                continue
            if len(text) != 1:
                continue
            code = ord(text)
            assert 0 < code <= 0xFFFF and not (0xE000 <= code <= 0xF8FF)
            row[trail - TRAIL_FIRST] = code
        if any(row):
            rows[lead] = row
    return rows


def check(single, rows):
    assert sum(1 for v in single if v) == SINGLE_MAPPED
    assert sum(1 for row in rows.values() for v in row if v) == DOUBLE_MAPPED
    # Every single byte 0x01-0xFF has an entry (65 of them empty), then the pairs.
    assert 0xFF + DOUBLE_MAPPED == 7979
    # Spot checks of code points where code page 932 differs from plain Shift-JIS.
    expect = {0x815F: 0xFF3C, 0x8160: 0xFF5E, 0x8161: 0x2225, 0x817C: 0xFF0D,
              0x8191: 0xFFE0, 0x8192: 0xFFE1, 0x81CA: 0xFFE2, 0x82A0: 0x3042,
              0x8740: 0x2460, 0xFA40: 0x2170, 0xFC4B: 0x9ED1}
    for code, unit in expect.items():
        assert rows[code >> 8][(code & 0xFF) - TRAIL_FIRST] == unit, hex(code)
    assert max(rows) == 0xFC and rows[0xFC][0x4B - TRAIL_FIRST] != 0
    assert not any(rows[0xFC][0x4C - TRAIL_FIRST:])


def hex_lines(values, per_line, indent):
    out = []
    for i in range(0, len(values), per_line):
        out.append(indent + " ".join("0x%04X," % v for v in values[i:i + per_line]))
    return "\n".join(out)


def render(single, rows):
    lead_row = [0] * 256
    for index, lead in enumerate(sorted(rows)):
        lead_row[lead] = index + 1
    parts = []
    parts.append("// Code page 932 tables: written by tools/gen_cp932_table.py, do not edit.\n")
    parts.append("// Values are UTF-16 code units; 0 marks a code without a character.\n\n")
    parts.append('#include "framework/ZtText.h"\n\n')
    parts.append("namespace ZtCp932 {\n\n")
    parts.append("const u16 kSingleByte[256] = {\n")
    parts.append(hex_lines(single, 16, "    ") + "\n};\n\n")
    parts.append("const u8 kLeadRow[256] = {\n")
    parts.append("\n".join("    " + " ".join("%2d," % v for v in lead_row[i:i + 16])
                           for i in range(0, 256, 16)) + "\n};\n\n")
    parts.append("const u16 kDoubleByte[%d][kTrailCount] = {\n" % len(rows))
    for lead in sorted(rows):
        parts.append("    {  // lead 0x%02X\n" % lead)
        parts.append(hex_lines(rows[lead], 12, "        ") + "\n")
        parts.append("    },\n")
    parts.append("};\n\n")
    parts.append("const u32 kDoubleByteRows = %d;\n\n" % len(rows))
    parts.append("}  // namespace ZtCp932\n")
    return "".join(parts)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "framework", "ZtCp932Table.cpp")
    out_path = sys.argv[1] if len(sys.argv) > 1 else default_out
    single = single_byte_table()
    rows = double_byte_rows()
    check(single, rows)
    with open(out_path, "w", newline="\n") as f:
        f.write(render(single, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
