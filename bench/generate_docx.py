"""Writes a Word document of generated XML: paragraphs of six runs, a table, comments, links and
pictures. With "changed", every 25th paragraph, one comment, one link and one picture differ.
Usage: generate_docx.py OUT PARAGRAPHS [changed]

Formatting shapes (for bench/document_formatting.sh):
  generate_docx.py OUT PARAGRAPHS formatting [changed]
      python3-docx: paragraphs of bold, italic and sized runs, headings, numbered and bulleted
      lists; "changed" toggles bold in every 97th paragraph, centres every 211th and changes the
      text of every 401st.
  generate_docx.py OUT PARAGRAPHS odt [changed]
      python3-odf: the same texts as an OpenDocument text; "changed" sets another font on 60 % of
      the paragraphs.
  generate_docx.py OUT PARAGRAPHS deep [changed]
      generated XML: paragraph styles in chains 32 deep and 1,000 numbering instances; "changed"
      makes the farthest style of one chain italic and restarts every 10th instance."""
import random
import sys
import zipfile

out, paragraphs = sys.argv[1], int(sys.argv[2])
kind = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] in ("formatting", "odt", "deep") else "plain"
changed = "changed" in sys.argv[3:]
rng = random.Random(60)
if kind != "plain":
    import generate_formatted_documents
    generate_formatted_documents.write(kind, out, paragraphs, changed)
    sys.exit(0)
WORDS = ("contract party agreement term notice payment schedule service delivery clause section "
         "period renewal obligation liability warranty amount invoice report review annex").split()
COMMENTS, LINKS, PICTURES = 42, 17, 21


def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def run(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:r>{props}<w:t xml:space="preserve">{text} </w:t></w:r>'


body = []
for i in range(paragraphs):
    texts = [words(rng.randint(18, 32)) for _ in range(6)]
    if changed and i % 25 == 7:
        texts[2] = "revised " + texts[2]
    runs = "".join(run(t, k == 1) for k, t in enumerate(texts))
    if i % (paragraphs // COMMENTS or 1) == 3 and i // (paragraphs // COMMENTS or 1) < COMMENTS:
        c = i // (paragraphs // COMMENTS or 1)
        runs = f'<w:commentRangeStart w:id="{c}"/>{runs}<w:commentRangeEnd w:id="{c}"/>'
    if i % (paragraphs // LINKS or 1) == 5 and i // (paragraphs // LINKS or 1) < LINKS:
        runs += f'<w:hyperlink r:id="rL{i // (paragraphs // LINKS or 1)}"><w:r><w:t>link</w:t></w:r></w:hyperlink>'
    if i % (paragraphs // PICTURES or 1) == 9 and i // (paragraphs // PICTURES or 1) < PICTURES:
        p = i // (paragraphs // PICTURES or 1)
        runs += f'<w:r><w:drawing><wp:inline><wp:docPr id="{p}" name="Picture {p}" descr="Figure {p}"/></wp:inline></w:drawing></w:r>'
    body.append(f"<w:p>{runs}</w:p>")
    if i == paragraphs // 2:
        rows = "".join("<w:tr>" + "".join(f"<w:tc><w:p>{run(words(3))}</w:p></w:tc>" for _ in range(4)) + "</w:tr>"
                       for _ in range(30))
        body.append(f"<w:tbl>{rows}</w:tbl>")
document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document '
            'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
            'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>'
            + "\n".join(body) + "</w:body></w:document>")
comments = "".join(
    f'<w:comment w:id="{c}" w:author="Reviewer {c % 3}"><w:p>{run("Please check " + ("again" if changed and c == 5 else "this") + f" {c}")}</w:p></w:comment>'
    for c in range(COMMENTS))
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
rels = "".join(
    f'<Relationship Id="rL{k}" Type="{R}/hyperlink" Target="https://example.com/page{k}{"-new" if changed and k == 3 else ""}" TargetMode="External"/>'
    for k in range(LINKS))
rels += "".join(f'<Relationship Id="rI{p}" Type="{R}/image" Target="media/image{p}.png"/>' for p in range(PICTURES))
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
               '<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>'
               '</Types>')
    z.writestr("_rels/.rels", f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                              f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml", document)
    z.writestr("word/comments.xml", f'<?xml version="1.0"?><w:comments xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">{comments}</w:comments>')
    z.writestr("word/_rels/document.xml.rels",
               f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rC" Type="{R}/comments" Target="comments.xml"/>{rels}</Relationships>')
    for p in range(PICTURES):
        pixels = bytes(rng.randrange(256) for _ in range(20_000))
        if changed and p == 4:
            pixels = pixels[::-1]
        z.writestr(f"word/media/image{p}.png", b"\x89PNG\r\n\x1a\n" + pixels)
