"""The formatted documents of generate_docx.py: a Word document made with python3-docx, the same
texts as an OpenDocument text made with python3-odf, and a Word document of deep style chains and
many numbering instances written as XML."""
import random
import zipfile

WORDS = ("contract party agreement term notice payment schedule service delivery clause section "
         "period renewal obligation liability warranty amount invoice report review annex").split()


def paragraph_texts(paragraphs):
    """Each paragraph as five or six pieces of text, about 145 characters in all."""
    rng = random.Random(86)
    texts = []
    for _ in range(paragraphs):
        pieces = []
        for _ in range(rng.randint(5, 6)):
            pieces.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 5))) + " ")
        texts.append(pieces)
    return texts


def paragraph_kind(i):
    if i % 60 == 0:
        return "heading"
    if i % 13 in (3, 4, 5):
        return "numbered"
    if i % 17 in (7, 8):
        return "bulleted"
    return "body"


def write_word(out, paragraphs, changed):
    import docx
    from docx.enum.text import WD_ALIGN_PARAGRAPH
    from docx.shared import Pt

    document = docx.Document()
    for i, pieces in enumerate(paragraph_texts(paragraphs)):
        if changed and i % 401 == 400:
            pieces = ["revised " + pieces[0]] + pieces[1:]
        kind = paragraph_kind(i)
        if kind == "heading":
            paragraph = document.add_heading(level=1 + (i // 60) % 2)
        elif kind == "numbered":
            paragraph = document.add_paragraph(style="List Number")
        elif kind == "bulleted":
            paragraph = document.add_paragraph(style="List Bullet")
        else:
            paragraph = document.add_paragraph()
        for k, piece in enumerate(pieces):
            run = paragraph.add_run(piece)
            bold = k == 1
            if changed and i % 97 == 96 and k == 0:
                bold = not bold
            run.bold = bold or None
            if k == 3:
                run.italic = True
            if k == 4:
                run.font.size = Pt(14)
        if changed and i % 211 == 210:
            paragraph.alignment = WD_ALIGN_PARAGRAPH.CENTER
    document.save(out)


def write_opendocument(out, paragraphs, changed):
    from odf.opendocument import OpenDocumentText
    from odf.style import ParagraphProperties, Style, TextProperties
    from odf.text import H, List, ListItem, P, Span

    document = OpenDocumentText()
    def paragraph_style(name, font):
        style = Style(name=name, family="paragraph")
        style.addElement(TextProperties(fontname=font, fontfamily=font, fontsize="11pt"))
        document.automaticstyles.addElement(style)
        return style
    plain = paragraph_style("Plain", "Calibri")
    other = paragraph_style("Other", "Cambria")
    bold = Style(name="Bold", family="text")
    bold.addElement(TextProperties(fontweight="bold"))
    italic = Style(name="Italic", family="text")
    italic.addElement(TextProperties(fontstyle="italic"))
    for style in (bold, italic):
        document.automaticstyles.addElement(style)
    for i, pieces in enumerate(paragraph_texts(paragraphs)):
        style = other if changed and i % 5 < 3 else plain
        kind = paragraph_kind(i)
        element = H(outlinelevel=1, stylename=style) if kind == "heading" else P(stylename=style)
        for k, piece in enumerate(pieces):
            if k == 1:
                element.addElement(Span(stylename=bold, text=piece))
            elif k == 3:
                element.addElement(Span(stylename=italic, text=piece))
            else:
                element.addText(piece)
        if kind in ("numbered", "bulleted"):
            listing = List()
            item = ListItem()
            item.addElement(element)
            listing.addElement(item)
            document.text.addElement(listing)
        else:
            document.text.addElement(element)
    document.save(out)


CHAINS, DEPTH, INSTANCES = 40, 32, 1000
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_deep_word(out, paragraphs, changed):
    styles = []
    for c in range(CHAINS):
        for d in range(DEPTH):
            based = f'<w:basedOn w:val="c{c}d{d + 1}"/>' if d + 1 < DEPTH else ""
            props = ""
            if d == DEPTH - 1:
                props = '<w:rPr><w:i/></w:rPr>' if changed and c == 3 else '<w:rPr><w:sz w:val="22"/></w:rPr>'
            elif d % 8 == 0:
                props = f'<w:rPr><w:color w:val="{d:02d}{c:02d}00"/></w:rPr>'
            styles.append(f'<w:style w:type="paragraph" w:styleId="c{c}d{d}"><w:name w:val="chain {c} depth {d}"/>'
                          f'{based}{props}</w:style>')
    numbering = ['<w:abstractNum w:abstractNumId="0">']
    for level in range(9):
        numbering.append(f'<w:lvl w:ilvl="{level}"><w:start w:val="1"/><w:numFmt w:val="{("decimal", "lowerLetter", "lowerRoman")[level % 3]}"/>'
                         f'<w:lvlText w:val="' + ".".join(f"%{k + 1}" for k in range(level + 1)) + '."/></w:lvl>')
    numbering.append("</w:abstractNum>")
    for n in range(INSTANCES):
        restart = f'<w:lvlOverride w:ilvl="0"><w:startOverride w:val="{n % 5 + 2}"/></w:lvlOverride>' if changed and n % 10 == 0 else ""
        numbering.append(f'<w:num w:numId="{n + 1}"><w:abstractNumId w:val="0"/>{restart}</w:num>')
    body = []
    for i, pieces in enumerate(paragraph_texts(paragraphs)):
        style = f"c{i % CHAINS}d0"
        numbered = f'<w:numPr><w:ilvl w:val="{i % 3}"/><w:numId w:val="{i % INSTANCES + 1}"/></w:numPr>' if i % 4 == 0 else ""
        runs = "".join(f'<w:r>{"<w:rPr><w:b/></w:rPr>" if k == 1 else ""}<w:t xml:space="preserve">{piece}</w:t></w:r>'
                       for k, piece in enumerate(pieces))
        body.append(f'<w:p><w:pPr><w:pStyle w:val="{style}"/>{numbered}</w:pPr>{runs}</w:p>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("_rels/.rels", f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                  f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml", f'<?xml version="1.0"?><w:document xmlns:w="{W}"><w:body>' + "".join(body) + "</w:body></w:document>")
        z.writestr("word/styles.xml", f'<?xml version="1.0"?><w:styles xmlns:w="{W}">' + "".join(styles) + "</w:styles>")
        z.writestr("word/numbering.xml", f'<?xml version="1.0"?><w:numbering xmlns:w="{W}">' + "".join(numbering) + "</w:numbering>")


def write(kind, out, paragraphs, changed):
    {"formatting": write_word, "odt": write_opendocument, "deep": write_deep_word}[kind](out, paragraphs, changed)
