#!/usr/bin/env python3
"""Writes the workbook pair benchmark's inputs into a folder, each pair 1,000,000 cells a side with
1,000 cells changed on the right, spread through the sheet:

- "tall": 100,000 rows x 10 columns written with openpyxl in write-only mode (inline strings,
  numbers, booleans, dates), the shape a user's script most often makes;
- "wide": 2,000 rows x 500 columns written straight into the package with a shared string table
  of mostly distinct strings (every other column), longer rows and many shared strings.

usage: generate_workbook_pairs.py FOLDER
"""
import datetime
import sys
import zipfile
from pathlib import Path

from generate_workbook import CITIES, MAIN, SharedStrings, letters, write_package

CHANGES = 1_000


def tall_row(i, changed):
    # one changed cell in every hundredth row, its column moving along: 1,000 of 100,000 rows
    row = [i, f"item {i}", i % 97, i * 0.25, f"tag{i % 13}", CITIES[i % 7], i / 7,
           datetime.date(2020, 1, 1) + datetime.timedelta(days=i % 400), i % 2 == 0, f"note {i % 100}"]
    if changed and i % 100 == 50:
        column = (i // 100) % 10
        value = row[column]
        if isinstance(value, bool):
            row[column] = not value
        elif isinstance(value, (int, float)):
            row[column] = value + 1
        elif isinstance(value, str):
            row[column] = value + " changed"
        else:
            row[column] = value + datetime.timedelta(days=1)
    return row


def write_tall(path, changed):
    import openpyxl
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Data")
    sheet.append([f"column {c}" for c in range(10)])
    for i in range(100_000 - 1):
        sheet.append(tall_row(i, changed))
    book.save(str(path))


def wide_value(r, c, changed):
    bump = changed and r % 2 == 1 and c == (r * 37) % 500  # one cell in every other row: 1,000
    if c % 2 == 0:
        return (r * 500 + c) * 3 + (7 if bump else 0)
    text = f"r{r} c{c} {CITIES[(r + c) % 7]}"
    return text + " changed" if bump else text


def write_wide(path, changed):
    rows, columns = 2_000, 500
    shared = SharedStrings()

    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        write_package(book, "Wide", styles=False)
        with book.open("xl/worksheets/sheet1.xml", "w") as sheet:
            sheet.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            for r in range(rows):
                cells = []
                for c in range(columns):
                    value = wide_value(r, c, changed)
                    ref = f"{letters(c)}{r + 1}"
                    if isinstance(value, str):
                        cells.append(f'<c r="{ref}" t="s"><v>{shared(value)}</v></c>')
                    else:
                        cells.append(f'<c r="{ref}"><v>{value}</v></c>')
                sheet.write(f'<row r="{r + 1}">{"".join(cells)}</row>'.encode())
            sheet.write(b"</sheetData></worksheet>")
        shared.write(book)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for shape, write in (("tall", write_tall), ("wide", write_wide)):
        for side, changed in (("left", False), ("right", True)):
            target = folder / f"workbook-pair-{shape}-{side}.xlsx"
            if not target.exists():
                partial = target.with_suffix(".partial.xlsx")
                write(partial, changed)
                partial.rename(target)


if __name__ == "__main__":
    main()
