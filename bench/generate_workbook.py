#!/usr/bin/env python3
"""Writes the workbook benchmark's inputs into a folder: two xlsx workbooks of ROWS rows x 10
columns (default 100,000 rows and a header: 1,000,010 cells) whose right side has 10,000 cells
changed, and two xls workbooks of a tenth of the rows (100,010 cells) written with python3-xlwt
when it is installed.

usage: generate_workbook.py FOLDER [ROWS]
"""
import sys
import zipfile
from pathlib import Path

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
COLUMNS = 10
CITIES = ["Oslo", "Rome", "Lima", "Kyiv", "Doha", "Riga", "Baku"]


def letters(column):
    out = ""
    n = column
    while True:
        out = chr(65 + n % 26) + out
        if n < 26:
            return out
        n = n // 26 - 1


def row_values(i, changed):
    step = 10  # one changed cell in every tenth row: 10,000 of 100,000
    bump = 1 if changed and i % step == 0 else 0
    return [i, f"item {i}", i % 97 + bump, i * 0.25, f"tag{i % 13}", CITIES[i % 7], i / 7, 45000 + i % 400,
            i % 2 == 0, f"note {i % 100}"]


def write_package(book, sheet_name, styles):
    """The package parts around one worksheet and its shared strings: content types, relationships,
    the workbook and, when asked, a style sheet whose second format is a date."""
    types = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    style_type = f'<Override PartName="/xl/styles.xml" ContentType="{types}styles+xml"/>' if styles else ""
    book.writestr("[Content_Types].xml",
                  '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                  '<Default Extension="xml" ContentType="application/xml"/>'
                  f'<Override PartName="/xl/workbook.xml" ContentType="{types}sheet.main+xml"/>'
                  f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{types}worksheet+xml"/>'
                  f'<Override PartName="/xl/sharedStrings.xml" ContentType="{types}sharedStrings+xml"/>'
                  f'{style_type}</Types>')
    book.writestr("_rels/.rels", f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{REL}officeDocument" Target="xl/workbook.xml"/></Relationships>')
    book.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL[:-1]}"><sheets><sheet name="{sheet_name}" sheetId="1" r:id="rId1"/></sheets></workbook>')
    style_relationship = f'<Relationship Id="rId3" Type="{REL}styles" Target="styles.xml"/>' if styles else ""
    book.writestr("xl/_rels/workbook.xml.rels",
                  f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{REL}worksheet" Target="worksheets/sheet1.xml"/>'
                  f'<Relationship Id="rId2" Type="{REL}sharedStrings" Target="sharedStrings.xml"/>'
                  f'{style_relationship}</Relationships>')
    if styles:
        book.writestr("xl/styles.xml", f'<styleSheet xmlns="{MAIN}"><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>')


class SharedStrings:
    """A workbook's shared strings: each text's index, in order of first use."""

    def __init__(self):
        self.strings, self.index = [], {}

    def __call__(self, text):
        if text not in self.index:
            self.index[text] = len(self.strings)
            self.strings.append(text)
        return self.index[text]

    def write(self, book):
        items = "".join(f"<si><t>{s}</t></si>" for s in self.strings)
        count = len(self.strings)
        book.writestr("xl/sharedStrings.xml", f'<sst xmlns="{MAIN}" count="{count}" uniqueCount="{count}">{items}</sst>')


def write_xlsx(path, rows, changed):
    shared = SharedStrings()

    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        write_package(book, "Data", styles=True)
        with book.open("xl/worksheets/sheet1.xml", "w") as sheet:
            sheet.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            header = "".join(f'<c r="{letters(c)}1" t="s"><v>{shared(f"column {c}")}</v></c>' for c in range(COLUMNS))
            sheet.write(f'<row r="1">{header}</row>'.encode())
            for i in range(rows):
                r = i + 2
                cells = []
                for c, value in enumerate(row_values(i, changed)):
                    ref = f"{letters(c)}{r}"
                    if isinstance(value, bool):
                        cells.append(f'<c r="{ref}" t="b"><v>{int(value)}</v></c>')
                    elif isinstance(value, str):
                        cells.append(f'<c r="{ref}" t="s"><v>{shared(value)}</v></c>')
                    elif c == 7:
                        cells.append(f'<c r="{ref}" s="1"><v>{value}</v></c>')
                    else:
                        cells.append(f'<c r="{ref}"><v>{value!r}</v></c>')
                sheet.write(f'<row r="{r}">{"".join(cells)}</row>'.encode())
            sheet.write(b"</sheetData></worksheet>")
        shared.write(book)


def write_xls(path, rows, changed):
    import xlwt
    book = xlwt.Workbook()
    sheet = book.add_sheet("Data")
    dates = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for c in range(COLUMNS):
        sheet.write(0, c, f"column {c}")
    for i in range(rows):
        for c, value in enumerate(row_values(i, changed)):
            if c == 7:
                sheet.write(i + 1, c, value, dates)
            else:
                sheet.write(i + 1, c, value)
    book.save(str(path))


def main():
    folder = Path(sys.argv[1])
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    folder.mkdir(parents=True, exist_ok=True)
    for side, changed in (("left", False), ("right", True)):
        target = folder / f"workbook-{rows}-{side}.xlsx"
        if not target.exists():
            write_xlsx(target, rows, changed)
        try:
            target = folder / f"workbook-{rows // 10}-{side}.xls"
            if not target.exists():
                write_xls(target, rows // 10, changed)
        except ImportError:
            print("python3-xlwt is not installed: no xls inputs", file=sys.stderr)


if __name__ == "__main__":
    main()
