#!/usr/bin/env python3
"""Writes a PDF for the font benchmarks, PAGES pages of 46 lines of prose (Flate content):

    generate_pdf_fonts.py OUTPUT type0 [PAGES] [changed]    a Type0 font, Identity-H, ToUnicode, no program
    generate_pdf_fonts.py OUTPUT subset [PAGES] [changed]   a subset TrueType font whose ToUnicode map
                                                            leaves out the "ti", "fi" and "fl" glyphs
    generate_pdf_fonts.py OUTPUT unmapped                   one page showing 100,000 unmapped codes of a
                                                            font whose ToUnicode map holds 1,000,000 entries
With "changed", 200 lines spread over the document read differently.
"""
import random
import sys
import zlib

WORDS = ("the of and to in is was for that on with as by at from this are be or an which it not have "
         "document review section figure table result method analysis data report value change system "
         "process model version number record measure field summary detail reader writer compare line "
         "certified office official notification flight conflict definition").split()
LIGATURES = {"ti": 1, "fi": 2, "fl": 3}


def line_text(rng: random.Random) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(9, 13))]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def escape(text: str) -> str:
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def subset_bytes(text: str) -> str:
    out = []
    i = 0
    while i < len(text):
        pair = text[i:i + 2]
        if pair in LIGATURES:
            out.append("\\%03o" % LIGATURES[pair])
            i += 2
        else:
            out.append(escape(text[i]))
            i += 1
    return "".join(out)


def write(out_path: str, objects: dict, streams: dict) -> None:
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        body = objects[n]
        if n in streams:
            data = zlib.compress(streams[n], 6)
            body = body[:-2] + b"/Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(out_path, "wb") as f:
        f.write(out)


def main() -> None:
    out_path, kind = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    pages = int(rest[0]) if rest and rest[0].isdigit() else 500
    changed = "changed" in rest
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    streams = {}
    if kind == "unmapped":
        pages = 1
        objects[3] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Big /FirstChar 0 /LastChar 255 /Widths [" +
                      b" ".join(b"500" for _ in range(256)) + b"] /ToUnicode 4 0 R >>")
        objects[4] = b"<< >>"
        # Three-byte codes fill the map; no one-byte code is in it.
        streams[4] = b"2 beginbfrange <000100> <07A21F> <020000> <07A220> <0F433F> <020000> endbfrange"
        line = "(" + "\\200" * 1000 + ") Tj T*"
        content = "BT /F1 1 Tf 0 700 Td 1 TL " + " ".join(line for _ in range(100)) + " ET"
        streams[6] = content.encode("latin-1")
        objects[6] = b"<< >>"
        objects[5] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>"
        objects[2] = b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>"
        write(out_path, objects, streams)
        return
    rng = random.Random(63)
    lines = [[line_text(rng) for _ in range(46)] for _ in range(pages)]
    if changed:
        pick = random.Random(7)
        for _ in range(200):
            page, row = pick.randrange(pages), pick.randrange(46)
            lines[page][row] = line_text(pick)
    if kind == "type0":
        objects[3] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sans /Encoding /Identity-H /ToUnicode 4 0 R "
                      b"/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sans "
                      b"/FontDescriptor << /FontName /ABCDEF+Sans >> /DW 500 /W [32 [250] 65 90 650] >>] >>")
        streams[4] = b"1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange"
        show = lambda text: "<" + "".join("%04X" % ord(c) for c in text) + "> Tj T*"
    else:
        widths = [500] * 256
        widths[ord("t")], widths[ord("i")], widths[ord("f")], widths[ord("l")] = 300, 278, 333, 260
        widths[1], widths[2], widths[3] = 578, 611, 593
        objects[3] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FirstChar 0 /LastChar 255 /Widths [" +
                      " ".join(map(str, widths)).encode() + b"] /ToUnicode 4 0 R >>")
        streams[4] = b"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange"
        show = lambda text: "(" + subset_bytes(text) + ") Tj T*"
    objects[4] = b"<< >>"
    kids = []
    number = 5
    for page_lines in lines:
        ops = ["BT /F1 11 Tf 72 730 Td 14 TL"] + [show(text) for text in page_lines] + ["ET"]
        streams[number + 1] = "\n".join(ops).encode("latin-1")
        objects[number + 1] = b"<< >>"
        objects[number] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                           b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (number + 1))
        kids.append(b"%d 0 R" % number)
        number += 2
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    write(out_path, objects, streams)


if __name__ == "__main__":
    main()
