"""Writers of small image files for the case runner and the benchmarks: PNG (any depth and colour
type, extra chunks, a chosen zlib level) and GIF (frames of an animation). Only zlib and struct."""

from __future__ import annotations

import struct
import zlib

Pixel = tuple[int, int, int, int]


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width: int, height: int, pixel=lambda x, y: (0, 0, 0, 255), *, depth: int = 8, alpha: bool = True,
        chunks: list[tuple[bytes, bytes]] | None = None, level: int = 6) -> bytes:
    """An RGB or RGBA PNG; `pixel(x, y)` gives 8-bit (r, g, b, a) values (scaled up for depth 16).
    `chunks` are written before the image data."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            values = pixel(x, y)[:channels]
            if depth == 16:
                for v in values:
                    raw += struct.pack(">H", v * 257)
            else:
                raw += bytes(values)
    header = struct.pack(">IIBBBBB", width, height, depth, 6 if alpha else 2, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
    for kind, data in chunks or []:
        out += _chunk(kind, data)
    return out + _chunk(b"IDAT", zlib.compress(bytes(raw), level)) + _chunk(b"IEND", b"")


def solid(width: int, height: int, colour: Pixel = (0, 0, 0, 255), **options) -> bytes:
    return png(width, height, lambda x, y: colour, **options)


def text_chunk(keyword: str, text: str) -> tuple[bytes, bytes]:
    return b"tEXt", keyword.encode("latin-1") + b"\0" + text.encode("latin-1")


def _lzw(indices: bytes, min_code: int) -> bytes:
    """GIF LZW without dictionary growth: a clear code before the table would widen the codes."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    width = min_code + 1
    codes: list[int] = []
    for i, index in enumerate(indices):
        if i % ((1 << width) - end - 2) == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    out, buffer, bits = bytearray(), 0, 0
    for code in codes:
        buffer |= code << bits
        bits += width
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8
    if bits:
        out.append(buffer)
    return bytes(out)


def gif(width: int, height: int, frames: list[list[int]], palette: list[tuple[int, int, int]]) -> bytes:
    """An animated GIF (one NETSCAPE loop block) whose frames each list width×height palette
    indices; the palette holds at most 4 colours."""
    colours = list(palette) + [(0, 0, 0)] * (4 - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0))
    for r, g, b in colours[:4]:
        out += bytes((r, g, b))
    if len(frames) > 1:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for indices in frames:
        out += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data = _lzw(bytes(indices), 2)
        out.append(2)
        for i in range(0, len(data), 255):
            part = data[i:i + 255]
            out += bytes((len(part),)) + part
        out.append(0)
    return bytes(out + b"\x3b")


def phys(x_per_metre: int, y_per_metre: int, unit: int = 1) -> tuple[bytes, bytes]:
    return b"pHYs", struct.pack(">IIB", x_per_metre, y_per_metre, unit)


def iccp(description: str) -> tuple[bytes, bytes]:
    """An iCCP chunk whose profile holds only a "desc" tag with the description."""
    text = description.encode("latin-1") + b"\0"
    desc = b"desc\0\0\0\0" + struct.pack(">I", len(text)) + text
    header = bytearray(128)
    body = struct.pack(">I", 1) + b"desc" + struct.pack(">II", 144, len(desc))
    profile = bytes(header) + body + desc
    profile = struct.pack(">I", len(profile)) + profile[4:]
    return b"iCCP", b"profile\0\0" + zlib.compress(profile)


def exif_chunk(primary=(), exif=(), gps=()) -> tuple[bytes, bytes]:
    """An eXIf chunk: big-endian directories of (tag, value) fields, where a value is a text
    (ASCII), an int (SHORT) or a list of (numerator, denominator) pairs (RATIONAL)."""
    def encoded(value):
        if isinstance(value, str):
            raw = value.encode() + b"\0"
            return 2, len(raw), raw
        if isinstance(value, int):
            return 3, 1, struct.pack(">H", value)
        return 5, len(value), b"".join(struct.pack(">II", n, d) for n, d in value)

    dirs = [list(primary), list(exif), list(gps)]
    if exif:
        dirs[0].append((0x8769, None))
    if gps:
        dirs[0].append((0x8825, None))
    sizes = [2 + 12 * len(d) + 4 if d or i == 0 else 0 for i, d in enumerate(dirs)]
    starts = [8, 8 + sizes[0], 8 + sizes[0] + sizes[1]]
    data_at = 8 + sum(sizes)
    out = b"MM\0*" + struct.pack(">I", 8)
    data = b""
    for index, fields in enumerate(dirs):
        if index and not fields:
            continue
        out += struct.pack(">H", len(fields))
        for tag, value in fields:
            if value is None:
                out += struct.pack(">HHII", tag, 4, 1, starts[1] if tag == 0x8769 else starts[2])
                continue
            kind, count, raw = encoded(value)
            if len(raw) <= 4:
                out += struct.pack(">HHI", tag, kind, count) + raw.ljust(4, b"\0")
            else:
                out += struct.pack(">HHII", tag, kind, count, data_at + len(data))
                data += raw
        out += struct.pack(">I", 0)
    return b"eXIf", out + data
