"""Numbers documents for the end-to-end cases, written with the standard library.

A 'numbers NAME <<END' block lists sheets, tables and cells in a sheet-text-like form:
"[sheet=NAME]" starts a Numbers sheet, "[table=NAME]" a table on it (a first cell without one
starts a table named "Table 1"), "!chart" places a chart, and "A1=value" sets a cell: a number
when the value spells one, "true" or "false" a boolean, "@" and an ISO time ending in Z a date,
an apostrophe a text that follows it, anything else a text (escapes as in sheet text). "!older"
writes the older cell records. An empty block is an archive of an empty "Index/" folder and no object data. The object
archive is one IWA entry of literal-only Snappy blocks.
"""
from __future__ import annotations

import datetime
import io
import re
import struct
import zipfile

NUMBER = re.compile(r"-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?")
CELL = re.compile(r"^([A-Z]+)([0-9]+)=(.*)$")
EPOCH = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)


class NumbersError(Exception):
    pass


def unescape(text: str) -> str:
    return re.sub(r"\\([\\tnr])", lambda m: {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[m.group(1)], text)


def varint(value: int) -> bytes:
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def field_varint(number: int, value: int) -> bytes:
    return varint(number << 3) + varint(value)


def field_bytes(number: int, value: bytes) -> bytes:
    return varint((number << 3) | 2) + varint(len(value)) + value


def reference(identifier: int) -> bytes:
    return field_varint(1, identifier)


def snappy_literal(data: bytes) -> bytes:
    out = bytearray(varint(len(data)))
    for at in range(0, len(data), 65536):
        piece = data[at:at + 65536]
        if len(piece) <= 60:
            out.append((len(piece) - 1) << 2)
        else:
            out.append(61 << 2)
            out += struct.pack("<H", len(piece) - 1)
        out += piece
    return bytes(out)


def chunks(stream: bytes) -> bytes:
    out = []
    for at in range(0, max(len(stream), 1), 60000):
        block = snappy_literal(stream[at:at + 60000])
        out.append(bytes([0]) + struct.pack("<I", len(block))[:3] + block)
    return b"".join(out)


def column_number(letters: str) -> int:
    number = 0
    for letter in letters:
        number = number * 26 + ord(letter) - 64
    return number - 1


def parse(block: str):
    sheets: list[tuple[str, list]] = []
    older = False
    for line in block.split("\n"):
        if not line.strip():
            continue
        if line == "!older":
            older = True
        elif line.startswith("[sheet=") and line.endswith("]"):
            sheets.append((unescape(line[7:-1]), []))
        elif line.startswith("[table=") and line.endswith("]"):
            if not sheets:
                raise NumbersError("a table stands before any [sheet=NAME] line")
            sheets[-1][1].append(("table", unescape(line[7:-1]), {}))
        elif line == "!chart":
            if not sheets:
                raise NumbersError("a chart stands before any [sheet=NAME] line")
            sheets[-1][1].append(("chart", "", {}))
        elif (match := CELL.match(line)) is not None:
            if not sheets:
                raise NumbersError("a cell stands before any [sheet=NAME] line")
            if not sheets[-1][1] or sheets[-1][1][-1][0] != "table":
                sheets[-1][1].append(("table", "Table 1", {}))
            sheets[-1][1][-1][2][(int(match.group(2)) - 1, column_number(match.group(1)))] = unescape(match.group(3))
        else:
            raise NumbersError(f"a numbers block line reads neither as a sheet, table, chart nor cell: {line!r}")
    return sheets, older


class Writer:
    def __init__(self, older: bool) -> None:
        self.older = older
        self.next_id = 100
        self.objects: list[tuple[int, int, bytes]] = []

    def add(self, kind: int, payload: bytes) -> int:
        self.objects.append((self.next_id, kind, payload))
        self.next_id += 1
        return self.next_id - 1

    def record(self, value: str, strings: list[bytes]) -> bytes:
        if value.startswith("'"):
            kind, data = 3, value[1:]
        elif NUMBER.fullmatch(value):
            kind, data = 2, float(value)
        elif value in ("true", "false"):
            kind, data = 6, 1.0 if value == "true" else 0.0
        elif value.startswith("@") and value.endswith("Z"):
            when = datetime.datetime.fromisoformat(value[1:-1]).replace(tzinfo=datetime.timezone.utc)
            kind, data = 5, (when - EPOCH).total_seconds()
        else:
            kind, data = 3, value
        if kind == 3:
            key = len(strings) + 1
            strings.append(field_varint(1, key) + field_varint(2, 1) + field_bytes(3, data.encode()))
            flags, values = (0x10 if self.older else 0x8), struct.pack("<I", key)
        elif kind == 5:
            flags, values = (0x40 if self.older else 0x4), struct.pack("<d", data)
        else:
            flags, values = (0x20 if self.older else 0x2), struct.pack("<d", data)
        if self.older:
            head = bytes([4, 0, kind, 0, 0, 0, 0, 0]) + struct.pack("<I", flags)
        else:
            head = bytes([5, kind, 0, 0, 0, 0, 0, 0]) + struct.pack("<I", flags)
        out = head + values
        return out + b"\0" * (-len(out) % 4)

    def table(self, name: str, cells: dict) -> int:
        rows = max((r for r, _ in cells), default=-1) + 1
        columns = max((c for _, c in cells), default=-1) + 1
        strings: list[bytes] = []
        tiles: dict[int, bytes] = {}
        for row in range(rows):
            storage, offsets = b"", b""
            for column in range(columns):
                if (row, column) not in cells:
                    offsets += struct.pack("<H", 0xFFFF)
                    continue
                offsets += struct.pack("<H", len(storage))
                storage += self.record(cells[(row, column)], strings)
            info = field_varint(1, row % 256) + field_varint(2, columns)
            if self.older:
                info += field_bytes(3, storage) + field_bytes(4, offsets)
            else:
                info += field_varint(5, 5) + field_bytes(6, storage) + field_bytes(7, offsets)
            tiles.setdefault(row // 256, field_varint(1, columns) + field_varint(2, 255))
            tiles[row // 256] += field_bytes(5, info)
        storage_list = b"".join(
            field_bytes(1, field_varint(1, number) + field_bytes(2, reference(self.add(6002, tile))))
            for number, tile in sorted(tiles.items()))
        string_table = self.add(6005, field_varint(1, 1) + b"".join(field_bytes(3, entry) for entry in strings))
        store = field_bytes(3, storage_list) + field_bytes(4, reference(string_table))
        model = (field_bytes(1, b"table") + field_bytes(4, store) + field_varint(6, rows) + field_varint(7, columns)
                 + field_bytes(8, name.encode()))
        return self.add(6000, field_bytes(2, reference(self.add(6001, model))))

    def document(self, sheets) -> bytes:
        document = b""
        for name, drawables in sheets:
            payload = field_bytes(1, name.encode())
            for kind, table_name, cells in drawables:
                if kind == "table":
                    payload += field_bytes(2, reference(self.table(table_name, cells)))
                else:
                    payload += field_bytes(2, reference(self.add(5021, b"")))
            document += field_bytes(2 - 1, reference(self.add(2, payload)))
        self.objects.insert(0, (1, 1, document))
        pieces = []
        for identifier, kind, payload in self.objects:
            info = field_varint(1, kind) + field_varint(3, len(payload))
            archive = field_varint(1, identifier) + field_bytes(2, info)
            pieces += [varint(len(archive)), archive, payload]
        return b"".join(pieces)


def numbers_bytes(block: str) -> bytes:
    sheets, older = parse(block)
    return document_bytes(sheets, older)


def document_bytes(sheets, older: bool = False) -> bytes:
    """Sheets as parse gives them: (name, [("table", name, {(row, column): value}) or ("chart", "", {})])."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        if sheets:
            stream = Writer(older).document(sheets)
            info = zipfile.ZipInfo("Index/Document.iwa", date_time=(2020, 1, 1, 0, 0, 0))
            archive.writestr(info, chunks(stream))
        else:
            archive.writestr(zipfile.ZipInfo("Index/", date_time=(2020, 1, 1, 0, 0, 0)), b"")
        archive.writestr(zipfile.ZipInfo("Metadata/Properties.plist", date_time=(2020, 1, 1, 0, 0, 0)), b"")
    return buffer.getvalue()
