#!/usr/bin/env python3
"""Writes a two-column article laid out the way pdflatex lays one out, and its truth.

    python3 texlike-article.py OUT.pdf TRUTH.md TABLE.csv

TeX is not installed on the machines that build this project, so this script
imitates what pdflatex writes for `\\documentclass[twocolumn]{article}`: Type 1
fonts (the standard Times faces, with widths from the URW metrics that
Debian's fonts-urw-base35 installs), every run of text placed with a scaled
text matrix (`/F1 1 Tf 9.9626 0 0 9.9626 x y Tm`) and the gaps between words
made by TJ offsets rather than space characters, justified lines with
hyphenated ends, two columns with a 20 pt gutter filled left then right, a
title across both columns, numbered section headings in a larger bold face,
footnote marks set small and raised, footnotes in a smaller size at the foot
of their column under a short rule, and a small table between filled rules.
The truth file lists the text in reading order: the title lines, then the
columns, then the footnotes of the page.
"""

import sys
import zlib
from pathlib import Path

AFM_DIR = Path("/usr/share/fonts/type1/urw-base35")
FONTS = {"F1": ("Times-Roman", "NimbusRoman-Regular"), "F2": ("Times-Bold", "NimbusRoman-Bold")}


def widths_of(afm_name):
    widths = {}
    for line in (AFM_DIR / f"{afm_name}.afm").read_text(encoding="latin-1").splitlines():
        if not line.startswith("C "):
            continue
        fields = dict(part.strip().split(" ", 1) for part in line.split(";") if part.strip())
        code = int(fields["C"])
        if 32 <= code <= 126:
            widths[code] = int(float(fields["WX"]))
    return widths


WIDTHS = {key: widths_of(afm) for key, (_, afm) in FONTS.items()}


def width(font, size, text):
    return sum(WIDTHS[font][ord(c)] for c in text) * size / 1000.0


PAGE_W, PAGE_H = 612.0, 792.0
LEFT, TEXT_W, GUTTER = 72.0, 468.0, 20.0
COL_W = (TEXT_W - GUTTER) / 2
TOP, BOTTOM = 720.0, 84.0  # first baseline of the columns' area, last usable baseline
BODY, LEAD = 9.9626, 12.0
NOTE, NOTE_LEAD = 7.9701, 9.5
MARK, MARK_RISE = 6.9738, 3.6
HEAD = 11.9552

TITLE = "Reading Two Columns Without Weaving Them"
AUTHOR = "A. N. Example"
DATE = "Institute of Page Analysis"

# Items: ("section", text), ("p", text) with "[[note]]" footnotes, ("table", caption, rows).
ARTICLE = [
    ("section", "1 Introduction"),
    ("p", "Scientific articles are commonly typeset in two narrow columns separated by a small gutter. "
          "Readers follow the left column to its foot before they continue at the top of the right "
          "column, and any conversion that produces running text must respect that convention.[[A "
          "gutter of twenty points is typical for conference proceedings.]] When a converter instead "
          "reads each horizontal band of the page across both columns, the sentences of the two columns "
          "are interleaved and the resulting document is unusable."),
    ("p", "The problem is made harder by the hyphenation that justified narrow columns require. A word "
          "broken at the end of one line continues on the next, and a converter has to join the pieces "
          "again without leaving a stray hyphen inside the word."),
    ("section", "2 Method"),
    ("p", "We typeset a collection of articles with a standard document class and measured the order of "
          "the words that several converters extracted from the resulting files. Each extracted text was "
          "compared with the source by the length of the longest common subsequence of words, divided by "
          "the mean length of both sequences.[[This ratio is one for a perfect extraction and falls "
          "quickly as the columns are interleaved.]] Footnotes were expected after the body of their page."),
    ("p", "The articles contain section headings, footnotes, hyphenated words and a small table, so that "
          "every feature that commonly disturbs the reading order appears at least once."),
    ("section", "3 Results"),
    ("p", "The table summarises the mean similarity reached by each approach over all pages of the "
          "collection, together with the number of pages on which the columns were interleaved."),
    ("table", "Table 1: Mean similarity per approach.",
     [["Approach", "Similarity", "Interleaved"],
      ["Bands", "0.63", "41"],
      ["Content order", "0.91", "7"],
      ["Columns", "0.99", "0"]]),
    ("p", "Reading the columns one after the other gave the best results throughout. The remaining "
          "differences came from footnote marks attached to the wrong words and from headings that "
          "were taken for ordinary paragraphs."),
    ("section", "4 Discussion"),
    ("p", "Two kinds of page remain difficult. On the first, a figure or a table spans both columns in "
          "the middle of the page, so that each column is cut into an upper and a lower part; the upper "
          "parts must be read before the wide element and the lower parts after it. On the second, the "
          "columns are so short that only a few lines on each side give evidence of the gutter.[[Title "
          "pages often have this shape.]]"),
    ("p", "Footnotes deserve a remark of their own. Their text is set in a smaller size at the foot of the "
          "column in which they are cited, but a reader usually finishes the body of the page before "
          "turning to them, and an export that keeps them after the columns preserves every sentence "
          "of the body intact."),
    ("p", "Footnote marks, on the other hand, belong to the word they follow. They are set small and "
          "raised above the baseline, and a converter that treats them as a line of their own moves "
          "them away from their words or drops them altogether."),
    ("section", "5 Conclusion"),
    ("p", "Recognising the gutter between two columns is simple when enough lines on both sides are "
          "long, and it repays the effort: the extracted text then follows the order of the source, "
          "headings keep their levels, tables keep their cells and footnotes keep their marks."),
]

# --- line breaking ----------------------------------------------------------


def hyphen_points(word):
    """Places where TeX might break the word: after 3 letters, leaving 3."""
    letters = [i for i, c in enumerate(word) if c.isalpha()]
    if len(word) < 7 or len(letters) != len(word.rstrip(".,:;")):
        return []
    return list(range(len(word) - 3, 2, -1))


class Typesetter:
    def __init__(self):
        self.notes = []  # (number, text)

    def words(self, text):
        out = []
        while "[[" in text:
            before, rest = text.split("[[", 1)
            note, text = rest.split("]]", 1)
            self.notes.append((len(self.notes) + 1, note))
            words = before.split()
            out.extend((w, None) for w in words[:-1])
            out.append((words[-1], len(self.notes)))
        out.extend((w, None) for w in text.split())
        return out

    @staticmethod
    def word_width(font, size, word):
        text, mark = word
        w = width(font, size, text)
        if mark is not None:
            w += width("F1", MARK, str(mark))
        return w

    def lines(self, words, font, size, measure, space, indent=0.0):
        """Greedy justified lines with hyphenation, the first indented; each line: (words, justified)."""
        lines, current, used = [], [], 0.0
        queue = list(words)
        while queue:
            measure_here = measure - (indent if not lines else 0.0)
            word = queue.pop(0)
            w = self.word_width(font, size, word)
            need = w if not current else used + space + w
            if need <= measure_here:
                current.append(word)
                used = need
                continue
            for cut in hyphen_points(word[0]):
                head = (word[0][:cut] + "-", None)
                hw = self.word_width(font, size, head)
                if (used + space + hw if current else hw) <= measure_here:
                    current.append(head)
                    queue.insert(0, (word[0][cut:], word[1]))
                    break
            else:
                queue.insert(0, word)
            lines.append((current, True))
            current, used = [], 0.0
        if current:
            lines.append((current, False))
        return lines


def tj_line(font, size, x, y, words, measure, justified, natural_space):
    """The content of one line: runs placed by Tm, word gaps made by TJ offsets."""
    total = sum(Typesetter.word_width(font, size, w) for w in words)
    gaps = len(words) - 1
    space = (measure - total) / gaps if justified and gaps > 0 else natural_space
    ops = [f"/{font} 1 Tf {size:.4f} 0 0 {size:.4f} {x:.3f} {y:.3f} Tm"]
    array = []
    cursor = x
    for i, (text, mark) in enumerate(words):
        array.append(f"({pdf_string(text)})")
        cursor += width(font, size, text)
        if mark is not None:
            ops.append("[" + "".join(array) + "]TJ")
            ops.append(f"/F1 1 Tf {MARK:.4f} 0 0 {MARK:.4f} {cursor:.3f} {y + MARK_RISE:.3f} Tm ({mark})Tj")
            cursor += width("F1", MARK, str(mark))
            array = []
            if i + 1 < len(words):
                cursor += space
                ops.append(f"/{font} 1 Tf {size:.4f} 0 0 {size:.4f} {cursor:.3f} {y:.3f} Tm")
            continue
        if i + 1 < len(words):
            array.append(f"{-space * 1000.0 / size:.1f}")
            cursor += space
    if array:
        ops.append("[" + "".join(array) + "]TJ")
    return "\n".join(ops)


def pdf_string(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def centred(font, size, y, text, left=LEFT, measure=TEXT_W):
    x = left + (measure - width(font, size, text)) / 2
    return f"/{font} 1 Tf {size:.4f} 0 0 {size:.4f} {x:.3f} {y:.3f} Tm ({pdf_string(text)})Tj"


def build():
    ts = Typesetter()
    truth = [f"# {TITLE}", AUTHOR, DATE]
    content = ["BT", centred("F1", 17.2154, 740, TITLE), centred("F1", HEAD, 716, AUTHOR),
               centred("F1", HEAD, 700, DATE), "ET"]
    graphics = []

    # Lay the article out as a stream of column lines: ("text", op builder) with heights.
    blocks = []  # (height before baseline, builder(x, y) -> ops, notes started here)
    for item in ARTICLE:
        if item[0] == "section":
            truth.append("## " + item[1])
            number, title = item[1].split(" ", 1)

            def heading(x, y, number=number, title=title):
                return (f"/F2 1 Tf {HEAD:.4f} 0 0 {HEAD:.4f} {x:.3f} {y:.3f} Tm [({number})-"
                        f"{1000.0 * 1.0:.0f}({pdf_string(title)})]TJ")
            blocks.append((8.0 + 14.0, heading, 6.0))
        elif item[0] == "p":
            words = ts.words(item[1])
            truth.append(" ".join(w + (str(m) if m else "") for w, m in words))
            lines = ts.lines(words, "F1", BODY, COL_W, 0.25 * BODY, 9.96)
            for n, (line, justified) in enumerate(lines):
                indent = 0.0 if n else 9.96
                blocks.append((LEAD, lambda x, y, line=line, justified=justified, indent=indent: tj_line(
                    "F1", BODY, x + indent, y, line, COL_W - indent, justified, 0.25 * BODY), 0.0,
                    [num for w, num in line if num is not None]))
        else:
            _, caption, rows = item
            truth.append(caption)
            truth.extend("| " + " | ".join(r) + " |" for r in rows)
            blocks.append((LEAD + 4, lambda x, y, c=caption: centred("F1", BODY, y, c, x, COL_W), 0.0))
            col_x = [0.0, 70.0, 140.0]
            table_w = 200.0
            for r, row in enumerate(rows):
                def table_row(x, y, row=row, r=r):
                    left = x + (COL_W - table_w) / 2
                    ops = []
                    for c, cell in enumerate(row):
                        ops.append(f"/F1 1 Tf {BODY:.4f} 0 0 {BODY:.4f} {left + 6 + col_x[c]:.3f} {y:.3f} Tm "
                                   f"({pdf_string(cell)})Tj")
                    return "\n".join(ops)

                def rules(x, y, r=r):
                    left = x + (COL_W - table_w) / 2
                    out = []
                    if r == 0:
                        out.append(f"{left:.3f} {y + 9.5:.3f} {table_w:.3f} 0.4 re f")
                    if r in (0, len(rows) - 1):
                        out.append(f"{left:.3f} {y - 3.5:.3f} {table_w:.3f} 0.4 re f")
                    return "\n".join(out)
                blocks.append((LEAD + (4 if r == 0 else 0), table_row, 0.0, [], rules))
            blocks.append((6.0, None, 0.0))

    # Footnote texts as lines of their own size.
    note_lines = {}
    for number, text in ts.notes:
        words = text.split()
        lines = ts.lines([(words[0], None)] + [(w, None) for w in words[1:]], "F1", NOTE,
                         COL_W - 10, 0.25 * NOTE)
        note_lines[number] = lines

    def note_height(numbers):
        return sum(len(note_lines[n]) for n in numbers) * NOTE_LEAD + (8.0 if numbers else 0.0)

    columns = [LEFT, LEFT + COL_W + GUTTER]
    column, y = 0, 670.0
    notes_in_column = [[], []]
    ops = ["BT"]
    pending = list(blocks)
    while pending:
        block = pending[0]
        height, builder = block[0], block[1]
        marks = block[3] if len(block) > 3 else []
        floor = BOTTOM + note_height(notes_in_column[column] + marks)
        if builder is not None and block[2] > 0:  # a heading keeps two lines below it
            floor += 2 * LEAD
        if y - height < floor and column == 0:
            column, y = 1, 670.0
            continue
        pending.pop(0)
        y -= height
        notes_in_column[column].extend(marks)
        if builder:
            ops.append(builder(columns[column], y))
        if len(block) > 4:
            graphics.append(block[4](columns[column], y))
    ops.append("ET")

    # Footnotes at the foot of their column, under a short rule.
    note_ops = ["BT"]
    for c, numbers in enumerate(notes_in_column):
        if not numbers:
            continue
        y = BOTTOM + note_height(numbers) - 8.0
        graphics.append(f"{columns[c]:.3f} {y + 4:.3f} {0.4 * COL_W:.3f} 0.4 re f")
        for n in numbers:
            for k, (line, justified) in enumerate(note_lines[n]):
                y -= NOTE_LEAD
                x = columns[c] + 10
                if k == 0:
                    note_ops.append(f"/F1 1 Tf 5.9776 0 0 5.9776 {columns[c] + 3:.3f} {y + 3:.3f} Tm ({n})Tj")
                note_ops.append(tj_line("F1", NOTE, x, y, line, COL_W - 10, justified, 0.25 * NOTE))
    note_ops.append("ET")
    page_number = ["BT", centred("F1", BODY, 50, "1"), "ET"]
    for c in (0, 1):
        for n in notes_in_column[c]:
            truth.append(f"{n} {dict(ts.notes)[n]}")
    stream = "\n".join(content + ops + note_ops + page_number + ["0 g"] + graphics) + "\n"
    return stream, truth


def write_pdf(path, stream):
    data = zlib.compress(stream.encode("latin-1"), 9)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {PAGE_W:.0f} {PAGE_H:.0f}] /Resources << /Font << "
        "/F1 5 0 R /F2 6 0 R >> /ProcSet [/PDF /Text] >> /Contents 4 0 R >>".encode(),
        f"<< /Length {len(data)} /Filter /FlateDecode >>\nstream\n".encode() + data + b"\nendstream",
    ]
    for key in ("F1", "F2"):
        w = " ".join(str(WIDTHS[key].get(c, 0)) for c in range(32, 127))
        objects.append(f"<< /Type /Font /Subtype /Type1 /BaseFont /{FONTS[key][0]} /FirstChar 32 /LastChar 126 "
                       f"/Widths [{w}] /Encoding /WinAnsiEncoding >>".encode())
    objects.append(b"<< /Producer (texlike-article.py, imitating pdfTeX) /Title (Reading Two Columns) >>")
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{n} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R /Info {len(objects)} 0 R >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    Path(path).write_bytes(bytes(out))


def main():
    stream, truth = build()
    write_pdf(sys.argv[1], stream)
    Path(sys.argv[2]).write_text("\n".join(truth) + "\n", encoding="utf-8")
    table = next(item[2] for item in ARTICLE if item[0] == "table")
    Path(sys.argv[3]).write_text("".join(",".join(row) + "\n" for row in table), encoding="utf-8")


if __name__ == "__main__":
    main()
