#!/usr/bin/env python3
"""Writes a PDF of wrapped paragraphs and the same paragraphs as plain text, one per line.

    generate_prose_pdf.py OUT.pdf OUT.txt [PARAGRAPHS] [CHANGED]

Paragraphs of 25 to 70 words are wrapped at 12 words a line; every page carries a running header
and a "Page n" footer; CHANGED paragraphs of the text side have one word changed. The PDF is
plain: uncompressed content streams, one standard font, a cross-reference table.
"""

import random
import sys

WORDS = ("the of and to in is was for that with as on by at from this which are be or an it not have had "
         "report market growth revenue quarter annual results review policy change customer service value "
         "program region budget forecast operating margin capital planning summary approach measure risk "
         "product demand supply network system balance increase decrease segment outlook strategy").split()
LINES_PER_PAGE = 57
WORDS_PER_LINE = 12


def escaped(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def paragraphs(count, rng):
    out = []
    for _ in range(count):
        words = [rng.choice(WORDS) for _ in range(rng.randint(25, 70))]
        words[0] = words[0].capitalize()
        out.append(words)
    return out


def pages_of(paras):
    lines = []
    for words in paras:
        for i in range(0, len(words), WORDS_PER_LINE):
            lines.append(" ".join(words[i:i + WORDS_PER_LINE]) + ("." if i + WORDS_PER_LINE >= len(words) else ""))
        lines.append(None)  # the gap between paragraphs
    return [lines[i:i + LINES_PER_PAGE] for i in range(0, len(lines), LINES_PER_PAGE)]


def pdf_bytes(pages):
    objects = []  # bodies, numbered from 1
    objects.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    objects.append(None)  # the page tree, once the kids are known
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for number, lines in enumerate(pages, start=1):
        ops = [b"BT /F1 10 Tf 72 770 Td (Quarterly Report of the Example Company) Tj ET"]
        y = 740
        for line in lines:
            if line is not None:
                ops.append(b"BT /F1 10 Tf 72 %d Td (%s) Tj ET" % (y, escaped(line).encode("latin-1")))
            y -= 12
        ops.append(b"BT /F1 10 Tf 290 30 Td (Page %d) Tj ET" % number)
        stream = b"\n".join(ops)
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        content = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                       b"/Contents %d 0 R >>" % content)
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def main():
    pdf_path, txt_path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    changed = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    rng = random.Random(64)
    paras = paragraphs(count, rng)
    with open(pdf_path, "wb") as out:
        out.write(pdf_bytes(pages_of(paras)))
    step = max(count // max(changed, 1), 1)
    with open(txt_path, "w") as out:
        for i, words in enumerate(paras):
            words = list(words)
            if changed and i % step == 0 and i // step < changed:
                words[len(words) // 2] = "changed"
            out.write(" ".join(words) + ".\n")


if __name__ == "__main__":
    main()
