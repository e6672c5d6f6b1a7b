"""Workbooks for the end-to-end cases, written with the standard library from sheet text.

A 'workbook NAME <<END' block is sheet text ("[sheet=NAME]", "A1=value", "A1:=formula") with a
few directives on lines of their own: "!hidden NAME" and "!veryhidden NAME" hide a sheet,
"!raw PATH" followed by the part's lines up to "!end" adds or replaces a package part. The
name's extension picks the kind: xlsx, xlsm, xltx, xltm and xlam as SpreadsheetML, xlsb as
BIFF12, ods and ots as OpenDocument.
"""
from __future__ import annotations

import io
import re
import struct
import zipfile
from xml.sax.saxutils import escape, quoteattr

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NUMBER = re.compile(r"-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?")
CELL = re.compile(r"^([A-Z]+)([0-9]+)(:?)=(.*)$")


class WorkbookError(Exception):
    pass


def unescape(text: str) -> str:
    return re.sub(r"\\([\\tnr])", lambda m: {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[m.group(1)], text)


def column_index(letters: str) -> int:
    n = 0
    for c in letters:
        n = n * 26 + ord(c) - 64
    return n - 1


def parse(block: str):
    """Sheets as [name, state, {(row, col): [value, formula]}], and the raw parts."""
    sheets: list[list] = []
    raw: dict[str, str] = {}
    states: dict[str, str] = {}
    lines = block.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("!raw "):
            body = []
            while i < len(lines) and lines[i] != "!end":
                body.append(lines[i])
                i += 1
            i += 1
            raw[line[5:].strip()] = "\n".join(body)
        elif line.startswith("!hidden ") or line.startswith("!veryhidden "):
            kind, name = line[1:].split(" ", 1)
            states[name] = kind
        elif line.startswith("[sheet=") and line.endswith("]"):
            sheets.append([unescape(line[7:-1]), "", {}])
        elif (m := CELL.match(line)):
            if not sheets:
                sheets.append(["Sheet1", "", {}])
            key = (int(m.group(2)) - 1, column_index(m.group(1)))
            cell = sheets[-1][2].setdefault(key, [None, None])
            cell[1 if m.group(3) else 0] = unescape(m.group(4))
        elif line.strip():
            raise WorkbookError(f"a workbook line is a sheet header, a cell or a directive: {line!r}")
    for sheet in sheets:
        sheet[1] = states.get(sheet[0], "")
    return sheets, raw


def typed(value: str):
    if value.startswith("'"):
        return "s", value[1:]
    if NUMBER.fullmatch(value):
        return "n", value
    if value in ("true", "false"):
        return "b", value
    return "s", value


def xlsx(sheets, raw) -> bytes:
    parts: dict[str, str] = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": f'<Relationships><Relationship Id="rId1" Type="{REL}officeDocument" Target="xl/workbook.xml"/></Relationships>',
    }
    entries, rels = [], []
    for n, (name, state, cells) in enumerate(sheets, 1):
        attrs = f' state="{"veryHidden" if state == "veryhidden" else "hidden"}"' if state else ""
        entries.append(f'<sheet name={quoteattr(name)} sheetId="{n}"{attrs} r:id="rId{n}"/>')
        rels.append(f'<Relationship Id="rId{n}" Type="{REL}worksheet" Target="worksheets/sheet{n}.xml"/>')
        rows: dict[int, list[str]] = {}
        for (r, c), (value, formula) in sorted(cells.items()):
            ref = f"{letters(c)}{r + 1}"
            f = f"<f>{escape(formula[1:])}</f>" if formula else ""
            if value is None:
                xml = f'<c r="{ref}">{f}</c>'
            else:
                kind, text = typed(value)
                if kind == "n":
                    xml = f'<c r="{ref}">{f}<v>{text}</v></c>'
                elif kind == "b":
                    xml = f'<c r="{ref}" t="b">{f}<v>{1 if text == "true" else 0}</v></c>'
                else:
                    xml = f'<c r="{ref}" t="inlineStr">{f}<is><t xml:space="preserve">{escape(text)}</t></is></c>'
            rows.setdefault(r, []).append(xml)
        data = "".join(f'<row r="{r + 1}">{"".join(c)}</row>' for r, c in sorted(rows.items()))
        parts[f"xl/worksheets/sheet{n}.xml"] = f'<worksheet xmlns="{MAIN}"><sheetData>{data}</sheetData></worksheet>'
    parts["xl/workbook.xml"] = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL[:-1]}"><sheets>{"".join(entries)}</sheets></workbook>')
    parts["xl/_rels/workbook.xml.rels"] = f'<Relationships>{"".join(rels)}</Relationships>'
    parts.update(raw)
    return package(parts)


def letters(column: int) -> str:
    out = ""
    n = column
    while True:
        out = chr(65 + n % 26) + out
        if n < 26:
            return out
        n = n // 26 - 1


def record(kind: int, data: bytes) -> bytes:
    def varint(value: int) -> bytes:
        out = bytearray()
        while True:
            byte = value & 0x7F
            value >>= 7
            out.append(byte | (0x80 if value else 0))
            if not value:
                return bytes(out)
    return varint(kind) + varint(len(data)) + data


def wide(text: str) -> bytes:
    encoded = text.encode("utf-16-le")
    return struct.pack("<I", len(encoded) // 2) + encoded


def xlsb(sheets, raw) -> bytes:
    parts: dict[str, bytes | str] = {}
    book, rels = b"", []
    for n, (name, state, cells) in enumerate(sheets, 1):
        hs = {"": 0, "hidden": 1, "veryhidden": 2}[state]
        book += record(156, struct.pack("<II", hs, n) + wide(f"rId{n}") + wide(name))
        rels.append(f'<Relationship Id="rId{n}" Type="{REL}worksheet" Target="worksheets/sheet{n}.bin"/>')
        body, row = b"", None
        for (r, c), (value, formula) in sorted(cells.items()):
            if formula:
                raise WorkbookError("xlsb fixtures hold values only")
            if r != row:
                body += record(0, struct.pack("<I", r))
                row = r
            head = struct.pack("<II", c, 0)
            kind, text = typed(value)
            if kind == "n":
                body += record(5, head + struct.pack("<d", float(text)))
            elif kind == "b":
                body += record(4, head + bytes([text == "true"]))
            else:
                body += record(6, head + wide(text))
        parts[f"xl/worksheets/sheet{n}.bin"] = body
    parts["xl/workbook.bin"] = book
    parts["xl/_rels/workbook.bin.rels"] = f'<Relationships>{"".join(rels)}</Relationships>'
    parts.update(raw)
    return package(parts)


def ods(sheets, raw) -> bytes:
    tables, styles = [], []
    for n, (name, state, cells) in enumerate(sheets, 1):
        style = ""
        if state:
            styles.append(f'<style:style style:name="ta{n}" style:family="table">'
                          '<style:table-properties table:display="false"/></style:style>')
            style = f' table:style-name="ta{n}"'
        rows: dict[int, dict[int, tuple]] = {}
        for (r, c), cell in cells.items():
            rows.setdefault(r, {})[c] = cell
        xml, next_row = [], 0
        for r in sorted(rows):
            if r > next_row:
                xml.append(f'<table:table-row table:number-rows-repeated="{r - next_row}"><table:table-cell/></table:table-row>')
            row_xml, next_col = [], 0
            for c in sorted(rows[r]):
                if c > next_col:
                    row_xml.append(f'<table:table-cell table:number-columns-repeated="{c - next_col}"/>')
                value, formula = rows[r][c]
                f = f' table:formula={quoteattr("of:" + formula)}' if formula else ""
                if value is None:
                    row_xml.append(f"<table:table-cell{f}/>")
                else:
                    kind, text = typed(value)
                    if kind == "n":
                        row_xml.append(f'<table:table-cell{f} office:value-type="float" office:value="{text}"><text:p>{text}</text:p></table:table-cell>')
                    elif kind == "b":
                        row_xml.append(f'<table:table-cell{f} office:value-type="boolean" office:boolean-value="{text}"/>')
                    else:
                        paragraphs = "".join(f"<text:p>{escape(p)}</text:p>" for p in text.split("\n"))
                        row_xml.append(f'<table:table-cell{f} office:value-type="string">{paragraphs}</table:table-cell>')
                next_col = c + 1
            xml.append(f"<table:table-row>{''.join(row_xml)}</table:table-row>")
            next_row = r + 1
        tables.append(f"<table:table table:name={quoteattr(name)}{style}>{''.join(xml)}</table:table>")
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
               'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0">'
               f'<office:automatic-styles>{"".join(styles)}</office:automatic-styles><office:body><office:spreadsheet>'
               f'{"".join(tables)}</office:spreadsheet></office:body></office:document-content>')
    parts = {"mimetype": "application/vnd.oasis.opendocument.spreadsheet", "content.xml": content}
    parts.update(raw)
    return package(parts)


def package(parts) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return out.getvalue()


WRITERS = {"xlsx": xlsx, "xlsm": xlsx, "xltx": xlsx, "xltm": xlsx, "xlam": xlsx, "xlsb": xlsb, "ods": ods, "ots": ods}


def workbook_bytes(name: str, block: str) -> bytes:
    extension = name.rsplit(".", 1)[-1].lower()
    if extension not in WRITERS:
        raise WorkbookError(f"a workbook fixture is named .{' .'.join(WRITERS)}: {name!r}")
    sheets, raw = parse(block)
    return WRITERS[extension](sheets, raw)
