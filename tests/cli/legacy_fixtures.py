"""Builders of older Office files for the case runner and the benchmarks: compound (OLE) files
holding named streams, and Word 97 documents of one 8-bit piece."""

from __future__ import annotations

import struct

SECTOR = 512
MINI = 64
MINI_CUTOFF = 4096
FREE, END, FAT_SECTOR = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def _sectors(size: int, unit: int) -> int:
    return (size + unit - 1) // unit


def compound_bytes(streams: list[tuple[str, bytes]]) -> bytes:
    """A version 3 compound file whose root storage holds the streams: the allocation table, the
    directory, the mini table and mini stream (streams under 4,096 bytes), then the larger
    streams. At most 109 table sectors: about 7 MB."""
    mini_stream = bytearray()
    mini_fat: list[int] = []
    starts: list[int | None] = []
    for _, data in streams:
        if len(data) >= MINI_CUTOFF:
            starts.append(None)
            continue
        count = _sectors(len(data), MINI)
        first = len(mini_fat)
        starts.append(first if count else END)
        mini_fat += [first + i + 1 if i + 1 < count else END for i in range(count)]
        mini_stream += data.ljust(count * MINI, b"\0")
    mini_fat_bytes = b"".join(struct.pack("<I", n) for n in mini_fat)
    directory = bytearray((len(streams) + 1) * 128)
    runs = [directory, mini_fat_bytes, bytes(mini_stream)] + [d for _, d in streams if len(d) >= MINI_CUTOFF]
    content = sum(_sectors(len(r), SECTOR) for r in runs)
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + content:
        fat_sectors += 1
    if fat_sectors > 109:
        raise ValueError("the streams need more than 109 allocation table sectors")
    fat = [FAT_SECTOR] * fat_sectors + [FREE] * (fat_sectors * 128 - fat_sectors)
    run_start = []
    nxt = fat_sectors
    for run in runs:
        count = _sectors(len(run), SECTOR)
        run_start.append(nxt if count else END)
        for i in range(count):
            fat[nxt + i] = nxt + i + 1 if i + 1 < count else END
        nxt += count

    def entry(index: int, name: str, kind: int, start: int, size: int) -> None:
        at = index * 128
        encoded = name.encode("utf-16-le")[:62]
        directory[at:at + len(encoded)] = encoded
        struct.pack_into("<HB", directory, at + 64, len(encoded) + 2, kind)
        right = index + 1 if 0 < index < len(streams) else 0xFFFFFFFF
        child = 1 if index == 0 and streams else 0xFFFFFFFF
        struct.pack_into("<III", directory, at + 68, 0xFFFFFFFF, right, child)
        struct.pack_into("<II", directory, at + 116, start, size)

    entry(0, "Root Entry", 5, run_start[2], len(mini_stream))
    large = 3
    for i, (name, data) in enumerate(streams):
        if starts[i] is None:
            entry(i + 1, name, 2, run_start[large], len(data))
            large += 1
        else:
            entry(i + 1, name, 2, starts[i], len(data))
    runs[0] = bytes(directory)

    out = bytearray(SECTOR * (1 + nxt))
    out[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", out, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<I", out, 44, fat_sectors)
    struct.pack_into("<I", out, 48, run_start[0])
    struct.pack_into("<III", out, 56, MINI_CUTOFF, run_start[1], _sectors(len(mini_fat_bytes), SECTOR))
    struct.pack_into("<II", out, 68, END, 0)
    for i in range(109):
        struct.pack_into("<I", out, 76 + 4 * i, i if i < fat_sectors else FREE)
    for i, n in enumerate(fat):
        struct.pack_into("<I", out, SECTOR + 4 * i, n)
    for start, run in zip(run_start, runs):
        if start != END:
            at = (start + 1) * SECTOR
            out[at:at + len(run)] = run
    return bytes(out)


def word97_bytes(text: bytes, encrypted: bool = False) -> bytes:
    """A Word 97 document whose main story is one windows-1252 piece (paragraphs end in \\r,
    fields are \\x13 code \\x14 result \\x15), its table stream "1Table"."""
    text_at = 1024
    document = bytearray(text_at) + text
    struct.pack_into("<HH", document, 0, 0xA5EC, 0xC1)
    struct.pack_into("<H", document, 10, 0x0200 | (0x0100 if encrypted else 0))
    struct.pack_into("<II", document, 24, text_at, text_at + len(text))  # fcMin, fcMac
    struct.pack_into("<H", document, 32, 14)   # csw
    struct.pack_into("<H", document, 62, 22)   # cslw
    struct.pack_into("<I", document, 64, text_at + len(text))  # cbMac
    struct.pack_into("<I", document, 76, len(text))  # ccpText
    struct.pack_into("<H", document, 152, 93)  # cbRgFcLcb
    plc = struct.pack("<II", 0, len(text)) + struct.pack("<HIH", 0, (text_at * 2) | 0x40000000, 0)
    clx = b"\x02" + struct.pack("<I", len(plc)) + plc
    struct.pack_into("<II", document, 418, 0, len(clx))
    return compound_bytes([("WordDocument", bytes(document)), ("1Table", clx)])
