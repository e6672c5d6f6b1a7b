#!/usr/bin/env python3
"""Writes a PDF of prose for the PDF benchmarks: PAGES pages of 46 lines in Helvetica and Times
(WinAnsiEncoding, Flate-compressed content), each with a running header and a page number.
With "changed", 200 lines spread over the document read differently.

    generate_pdf.py OUTPUT [PAGES] [changed]
"""
import random
import sys
import zlib

WORDS = ("the of and to in is was for that on with as by at from this are be or an which it not have "
         "document review section figure table result method analysis data report value change system "
         "process model version number record measure field summary detail reader writer compare line").split()


def line_text(rng: random.Random) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(9, 13))]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def escape(text: str) -> str:
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def main() -> None:
    out_path = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 500
    changed = "changed" in sys.argv[2:]
    rng = random.Random(62)
    lines = [[line_text(rng) for _ in range(46)] for _ in range(pages)]
    if changed:
        pick = random.Random(7)
        for _ in range(200):
            page, row = pick.randrange(pages), pick.randrange(46)
            lines[page][row] = line_text(pick)
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"}
    streams = {}
    kids = []
    number = 5
    for p, page_lines in enumerate(lines):
        ops = ["BT /F1 9 Tf 72 760 Td (Quarterly review of the comparison engine) Tj ET"]
        ops.append("BT /F2 11 Tf 72 730 Td 14 TL")
        for i, text in enumerate(page_lines):
            if i % 12 == 11:
                ops.append(f"/F1 11 Tf ({escape(text)}) Tj T* /F2 11 Tf")
            else:
                ops.append(f"({escape(text)}) Tj T*")
        ops.append("ET")
        ops.append(f"BT /F1 9 Tf 300 40 Td (Page {p + 1} of {pages}) Tj ET")
        content = zlib.compress("\n".join(ops).encode("latin-1"), 6)
        streams[number + 1] = content
        objects[number + 1] = b"<< /Filter /FlateDecode >>"
        objects[number] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                           b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents %d 0 R >>" % (number + 1))
        kids.append(b"%d 0 R" % number)
        number += 2
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        body = objects[n]
        if n in streams:
            data = streams[n]
            body = body[:-2] + b"/Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(out_path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
