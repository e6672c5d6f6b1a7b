#!/usr/bin/env python3
"""Writes the Numbers benchmark's inputs into a folder: the workbook benchmark's pair (100,000 rows
x 10 columns and a header, 10,000 cells changed) as Numbers documents, one table each, and an
older-record variant of 400 tables of 250 x 10 cells on one sheet each.

usage: generate_numbers.py FOLDER [ROWS]
"""
import datetime
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "cli"))
from generate_workbook import COLUMNS, row_values  # noqa: E402
from numbers_fixtures import document_bytes  # noqa: E402

SERIAL_EPOCH = datetime.datetime(1899, 12, 30)


def typed(value, column):
    if column == 7:  # a date serial in the xlsx workbook
        return "@" + (SERIAL_EPOCH + datetime.timedelta(days=value)).strftime("%Y-%m-%dT%H:%M:%SZ")
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    return "'" + value


def table(rows, changed, first=0):
    cells = {(0, c): f"'column {c}" for c in range(COLUMNS)}
    for r in range(rows):
        for c, value in enumerate(row_values(first + r, changed)):
            cells[(r + 1, c)] = typed(value, c)
    return cells


def main():
    folder = Path(sys.argv[1])
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    folder.mkdir(parents=True, exist_ok=True)
    for side, changed in (("left", False), ("right", True)):
        path = folder / f"numbers-{rows}-{side}.numbers"
        if not path.exists():
            path.write_bytes(document_bytes([("Data", [("table", "Table 1", table(rows, changed))])]))
        older = folder / f"numbers-older-{side}.numbers"
        if not older.exists():
            sheets = [(f"Sheet {n + 1}", [("table", "Table 1", table(249, changed, n * 249))]) for n in range(400)]
            older.write_bytes(document_bytes(sheets, True))


if __name__ == "__main__":
    main()
