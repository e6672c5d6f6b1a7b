#!/usr/bin/env python3
"""Writes a benchmark document of 5,000 paragraphs of words with quotes and dashes, a link in
every 25th paragraph: Word 97 (about 1 MB) or RTF (about 1.2 MB); or the same text as a Word
package (docx) and as a presentation of 500 slides of 10 paragraphs (pptx), to compare their
times. With "changed", 200 paragraphs spread through the text differ.

  generate_legacy_documents.py doc|rtf|docx|pptx OUT [changed]
"""
import random
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "cli"))
import legacy_fixtures  # noqa: E402

PARAGRAPHS = 5000
CHANGED = 200
WORDS = ("account balance compare document draft edition figure growth history index journal ledger "
         "margin notice outline preview quarter record summary table update version window yield").split()


def paragraphs(changed: bool):
    rng = random.Random(61)
    step = PARAGRAPHS // CHANGED
    for n in range(PARAGRAPHS):
        words = [rng.choice(WORDS) for _ in range(25)]
        if changed and n % step == step // 2:
            words[3] = "revised"
            words[-1] = "appended"
        link = f"https://example.com/page/{n}" if n % 25 == 0 else None
        yield n, " ".join(words), link


def doc(changed: bool) -> bytes:
    out = bytearray()
    for n, text, link in paragraphs(changed):
        out += f"{n}. ".encode() + b"\x93" + text.encode() + b"\x94 \x96 end"
        if link:
            out += b" \x13 HYPERLINK \"" + link.encode() + b"\" \x14link " + str(n).encode() + b"\x15"
        out += b"\r"
    return legacy_fixtures.word97_bytes(bytes(out))


def rtf(changed: bool) -> bytes:
    out = [r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}}{\colortbl;\red0\green0\blue0;}"
           r"{\info{\title Bench}}\pard\f0\fs20 "]
    for n, text, link in paragraphs(changed):
        para = rf"{n}. \ldblquote {text}\rdblquote  \'96 end\plain\f0\fs20 "
        if link:
            para += "{\\field{\\*\\fldinst HYPERLINK \"" + link + "\"}{\\fldrslt link " + str(n) + "}}"
        out.append(para + "\\par\n")
    out.append("}")
    return "".join(out).encode("ascii")


def run_xml(n: int, text: str) -> str:
    return escape(f"{n}. \u201c{text}\u201d \u2013 end")


def docx(changed: bool) -> bytes:
    body = "".join(f"<w:p><w:r><w:t>{run_xml(n, text)}</w:t></w:r></w:p>" for n, text, _ in paragraphs(changed))
    return package({"word/document.xml": f'<w:document xmlns:w="w"><w:body>{body}</w:body></w:document>'})


SLIDE_PARAGRAPHS = 10


def pptx(changed: bool) -> bytes:
    slides: dict[str, str] = {}
    rows = list(paragraphs(changed))
    for s in range(len(rows) // SLIDE_PARAGRAPHS):
        paras = "".join(f"<a:p><a:r><a:t>{run_xml(n, text)}</a:t></a:r></a:p>"
                        for n, text, _ in rows[s * SLIDE_PARAGRAPHS:(s + 1) * SLIDE_PARAGRAPHS])
        slides[f"ppt/slides/slide{s + 1}.xml"] = (
            '<p:sld xmlns:p="p" xmlns:a="a"><p:cSld><p:spTree><p:sp><p:txBody>'
            f"{paras}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>")
    return package(slides)


def package(parts: dict[str, str]) -> bytes:
    import io
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text.encode())
    return out.getvalue()


def main() -> None:
    kind, target = sys.argv[1], Path(sys.argv[2])
    changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
    target.write_bytes({"doc": doc, "rtf": rtf, "docx": docx, "pptx": pptx}[kind](changed))


if __name__ == "__main__":
    main()
