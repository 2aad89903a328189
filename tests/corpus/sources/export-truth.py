#!/usr/bin/env python3
"""Writes the LibreOffice sources of the export truth set and their truth files.

    python3 export-truth.py SOURCES_DIR TRUTH_DIR

Each document is described once below; from it come the flat OpenDocument
source (.fodt or .fods, turned into PDF by `soffice --headless --convert-to
pdf`) and the truth: for text documents a Markdown-like file (`# ` and `## `
headings, `- ` list items, paragraphs and table rows as lines, footnotes where
a reader meets them: after the page's body), for sheets a CSV file of the cell
values as the sheet holds them (a merged cell's value in its first cell).
The running header and footer of the report are truth lines of their own,
marked "^ ": they belong to the page text (the plain-text export and
pdftotext keep them) but not to the body (Markdown, the DOCX body).
"""

import csv
import sys
from pathlib import Path
from xml.sax.saxutils import escape

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
)

# --- text documents ---------------------------------------------------------
#
# A document is a list of pages; a page a list of items:
#   ("h1", text) ("h2", text) ("p", text) ("ul", [items]) ("ol", [items])
#   ("table", [rows]) with the first row bold.
# In a text, "[[...]]" is a footnote: its citation number goes after the word
# and its text to the bottom of the page.

REPORT = [
    [
        ("h1", "Coastal Water Quality"),
        ("p", "This report gathers the measurements taken along the northern coast during the spring survey. "
              "Each station was visited twice, once at high tide and once at low tide, and every sample was "
              "sealed, labelled and carried to the laboratory on the same day.[[Samples that arrived after "
              "six hours were discarded.]] The results below are the means of both visits."),
        ("h2", "Sampling stations"),
        ("p", "Five stations were chosen so that rivers, harbours and open beaches are all represented. "
              "The stations and the reasons for choosing them are:"),
        ("ul", ["Harbour mouth, where the ferries turn and the water is churned by their screws.",
                "River delta, which receives the fresh water of three valleys after rain.",
                "Open beach, chosen as the reference for clean water away from any outflow."]),
        ("p", "At every station the team followed the same order of work, which keeps the results of "
              "different days comparable:"),
        ("ol", ["Measure the temperature and the salinity at half a metre below the surface.",
                "Fill two bottles for the laboratory and one for the archive.",
                "Record the weather, the wind and the state of the tide in the log."]),
        ("p", "The log books of all visits are kept with the archive bottles in the cold room of the "
              "institute, where they can be consulted on request."),
    ],
    [
        ("h2", "Results"),
        ("p", "The table gives the number of samples, the mean nitrate level and its change since the "
              "previous survey.[[Nitrate in milligrams per litre; a negative change is an improvement.]] "
              "Levels fell at three of the five stations."),
        ("table", [["Station", "Samples", "Nitrate", "Change"],
                   ["Harbour mouth", "24", "3.75", "-0.40"],
                   ["River delta", "31", "5.20", "0.85"],
                   ["Open beach", "18", "0.95", "-0.10"],
                   ["Fishing pier", "22", "2.10", "-0.25"],
                   ["Old quarry", "12", "1.40", "0.05"]]),
        ("p", "The river delta remains the station of most concern. Its level rose after the wet weeks of "
              "April, when the farms upstream spread their fertiliser shortly before heavy rain."),
        ("h2", "Conclusions"),
        ("p", "Water quality along the coast is stable or improving, with the one exception of the delta. "
              "We recommend a third visit to the delta in the summer and a meeting with the farmers of the "
              "valleys before the autumn season begins."),
    ],
]

COLUMNS = [
    [
        ("h1", "Reading Order in Narrow Columns"),
        ("cols", [
            ("h2", "Introduction"),
            ("p", "Many reports, papers and newsletters set their text in two columns so that lines stay short "
                  "and easy to follow. A reader goes down the left column to its foot and then continues at "
                  "the top of the right column, never across the gap between them.[[The gap is called the "
                  "gutter by printers.]] A program that turns such a page back into running text has to do "
                  "the same, or sentences from both columns end up woven together."),
            ("p", "The difficulty is that a page description does not say where a column ends. It only places "
                  "pieces of text at positions on the page, and the order in which they are written need not "
                  "be the order in which they are read."),
            ("h2", "What a reader expects"),
            ("p", "When the text is exported, the words of each paragraph should follow one another exactly as "
                  "they were written. Headings should remain headings at their levels, and the items of a list "
                  "should remain separate items:"),
            ("ul", ["the left column is read from top to bottom first,",
                    "the right column follows from its top,",
                    "notes at the foot of the page come last."]),
            ("p", "A title that runs across both columns belongs before them, because a reader sees it first. "
                  "The same holds for a figure or a table that spans the page."),
            ("h2", "Measuring the result"),
            ("p", "To measure how well an export keeps the order, its words are compared with the words of the "
                  "source, and the longest sequence they share in the same order is counted. A perfect export "
                  "shares every word; an export that interleaves the columns shares only short runs, and its "
                  "score falls well below one.[[The score is twice the shared length over both lengths.]]"),
            ("p", "The same measure is applied to other programs on the same files, so that a score can be read "
                  "against a known reference rather than on its own."),
        ]),
    ],
]

# Figures written as the accounts of many countries write them: points
# between thousands, a comma before the cents; one of them carries a footnote.
BUDGET = [
    [
        ("h1", "Budget Summary"),
        ("p", "The figures below are given in euros, with points between the thousands and a comma before "
              "the cents, as the accounts department writes them.[[Figures from the audited accounts of "
              "March.]] They compare the last two years line by line."),
        ("table", [["Item", "2023", "2024"],
                   ["Salaries", "273.879.750", "281.004.125"],
                   ["Equipment", "1.234,56[[Including the new laboratory scales.]]", "2.468,10"],
                   ["Travel", "12.500,00", "-3.750,25"],
                   ["Rent", "48.000,00", "49.200,00"]]),
        ("p", "Travel was cut after the spring survey, and the refund of an earlier booking leaves that "
              "line below zero in the second year."),
    ],
]

NOTE_OPEN, NOTE_CLOSE = "[[", "]]"


def split_notes(text, counter):
    """The text with its notes cut out: (body pieces, notes) in order."""
    pieces, notes = [], []
    while NOTE_OPEN in text:
        before, rest = text.split(NOTE_OPEN, 1)
        note, text = rest.split(NOTE_CLOSE, 1)
        counter[0] += 1
        pieces.append(("text", before))
        pieces.append(("note", (counter[0], note)))
        notes.append((counter[0], note))
    pieces.append(("text", text))
    return pieces, notes


def odt_inline(text, counter):
    pieces, _ = split_notes(text, counter)
    out = ""
    for kind, value in pieces:
        if kind == "text":
            out += escape(value)
        else:
            n, note = value
            out += (f'<text:note text:id="ftn{n}" text:note-class="footnote"><text:note-citation>{n}'
                    f'</text:note-citation><text:note-body><text:p text:style-name="Footnote">{escape(note)}'
                    '</text:p></text:note-body></text:note>')
    return out


def truth_inline(text, counter, notes):
    pieces, found = split_notes(text, counter)
    notes.extend(found)
    return "".join(v if k == "text" else str(v[0]) for k, v in pieces)


def odt_items(items, counter, first_style):
    out = []
    for kind, value in items:
        # The first item of a later page starts that page.
        style = first_style if not out and first_style else None
        if kind == "h1":
            out.append(f'<text:h text:style-name="{style or "Heading_20_1"}" text:outline-level="1">'
                       f'{odt_inline(value, counter)}</text:h>')
        elif kind == "h2":
            out.append(f'<text:h text:style-name="{style or "Heading_20_2"}" text:outline-level="2">'
                       f'{odt_inline(value, counter)}</text:h>')
        elif kind == "p":
            out.append(f'<text:p text:style-name="{style or "Text_20_body"}">{odt_inline(value, counter)}</text:p>')
        elif kind in ("ul", "ol"):
            lst = "Bullets" if kind == "ul" else "Numbers"
            out.append(f'<text:list text:style-name="{lst}">' + "".join(
                f'<text:list-item><text:p text:style-name="List_20_item">{odt_inline(i, counter)}'
                '</text:p></text:list-item>' for i in value) + "</text:list>")
        elif kind == "table":
            cols = len(value[0])
            cells = "".join(
                "<table:table-row>" + "".join(
                    f'<table:table-cell office:value-type="string"><text:p text:style-name='
                    f'"{"Table_20_heading" if r == 0 else "Table_20_contents"}">{odt_inline(c, counter)}'
                    '</text:p></table:table-cell>'
                    for c in row) + "</table:table-row>" for r, row in enumerate(value))
            out.append(f'<table:table table:name="Results" table:style-name="Tbl"><table:table-column '
                       f'table:number-columns-repeated="{cols}"/>{cells}</table:table>')
        elif kind == "cols":
            out.append('<text:section text:style-name="TwoColumns" text:name="Body">' +
                       "".join(odt_items(value, counter, None)) + "</text:section>")
    return out


def truth_items(items, counter, lines, notes):
    for kind, value in items:
        if kind == "h1":
            lines.append("# " + truth_inline(value, counter, notes))
        elif kind == "h2":
            lines.append("## " + truth_inline(value, counter, notes))
        elif kind == "p":
            lines.append(truth_inline(value, counter, notes))
        elif kind == "ul":
            lines.extend("- " + truth_inline(i, counter, notes) for i in value)
        elif kind == "ol":
            lines.extend(f"{n}. " + truth_inline(i, counter, notes) for n, i in enumerate(value, 1))
        elif kind == "table":
            lines.extend("| " + " | ".join(truth_inline(c, counter, notes) for c in row) + " |" for row in value)
        elif kind == "cols":
            truth_items(value, counter, lines, notes)


TEXT_STYLES = """
 <office:font-face-decls>
  <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'" style:font-family-generic="roman"/>
  <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:paragraph-properties fo:hyphenation-ladder-count="no-limit"/>
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt" fo:language="en" fo:country="GB"/>
  </style:default-style>
  <style:style style:name="Standard" style:family="paragraph"/>
  <style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard">
   <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.2cm" fo:text-align="justify"/>
  </style:style>
  <style:style style:name="List_20_item" style:display-name="List item" style:family="paragraph" style:parent-style-name="Standard">
   <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.1cm"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1">
   <style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.3cm" fo:keep-with-next="always"/>
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="18pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2">
   <style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.15cm" fo:keep-with-next="always"/>
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="14pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Table_20_contents" style:display-name="Table contents" style:family="paragraph"/>
  <style:style style:name="Table_20_heading" style:display-name="Table heading" style:family="paragraph">
   <style:text-properties fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Footnote" style:family="paragraph">
   <style:text-properties fo:font-size="9pt"/>
  </style:style>
  <style:style style:name="Header" style:family="paragraph">
   <style:paragraph-properties fo:text-align="center"/>
   <style:text-properties fo:font-size="9pt"/>
  </style:style>
  <style:style style:name="Footer" style:family="paragraph">
   <style:paragraph-properties fo:text-align="center"/>
   <style:text-properties fo:font-size="9pt"/>
  </style:style>
  <text:list-style style:name="Bullets">
   <text:list-level-style-bullet text:level="1" text:bullet-char="\u2022">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
     <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.63cm" fo:text-indent="-0.63cm" fo:margin-left="0.63cm"/>
    </style:list-level-properties>
   </text:list-level-style-bullet>
  </text:list-style>
  <text:list-style style:name="Numbers">
   <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">
    <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
     <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.63cm" fo:text-indent="-0.63cm" fo:margin-left="0.63cm"/>
    </style:list-level-properties>
   </text:list-level-style-number>
  </text:list-style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="Break" style:family="paragraph" style:parent-style-name="Heading_20_2">
   <style:paragraph-properties fo:break-before="page"/>
  </style:style>
  <style:style style:name="TwoColumns" style:family="section">
   <style:section-properties text:dont-balance-text-columns="false">
    <style:columns fo:column-count="2" fo:column-gap="0.6cm"/>
   </style:section-properties>
  </style:style>
  <style:style style:name="Tbl" style:family="table">
   <style:table-properties style:width="15cm" table:align="left"/>
  </style:style>
  <style:page-layout style:name="Page">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
   <style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.5cm"/></style:header-style>
   <style:footer-style><style:header-footer-properties fo:min-height="0cm" fo:margin-top="0.5cm"/></style:footer-style>
  </style:page-layout>
 </office:automatic-styles>
"""


def write_fodt(path, pages, header=None):
    counter = [0]
    body = []
    for i, page in enumerate(pages):
        body.extend(odt_items(page, counter, "Break" if i > 0 else None))
    furniture = (
        f'<style:header><text:p text:style-name="Header">{escape(header)}</text:p></style:header>'
        '<style:footer><text:p text:style-name="Footer">Page <text:page-number text:select-page="current">1'
        '</text:page-number> of <text:page-count>1</text:page-count></text:p></style:footer>'
    ) if header else ""
    master = (
        '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page">'
        f"{furniture}</style:master-page></office:master-styles>"
    )
    path.write_text(
        f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {NS} office:version="1.3" '
        f'office:mimetype="application/vnd.oasis.opendocument.text">{TEXT_STYLES}{master}\n'
        "<office:body><office:text>\n" + "\n".join(body) + "\n</office:text></office:body></office:document>\n",
        encoding="utf-8")


def write_text_truth(path, pages, header=None):
    counter = [0]
    lines = []
    for number, page in enumerate(pages, 1):
        notes = []
        if header:
            lines.append(f"^ {header}")
        truth_items(page, counter, lines, notes)
        lines.extend(f"{n} {note}" for n, note in notes)
        if header:
            lines.append(f"^ Page {number} of {len(pages)}")
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


# --- sheets -----------------------------------------------------------------
#
# Each cell: None (empty), a str (text), a number (int or float, shown with
# thousands separators and the given decimals), or a date (year, month, day).
# "merge" lists (row, column, columns spanned) of the merged header cells.

SHEET = {
    "merge": [(0, 1, 2), (0, 3, 2)],
    "rows": [
        [None, "Sales", None, "Costs", None, None],
        ["Region", "Units", "Amount", "Fixed", "Variable", "Closed"],
        ["North", 1234, 273879.75, 15000.0, -1500.25, (2024, 3, 31)],
        ["South", 987, 102345.5, 12500.0, 2250.0, (2024, 4, 2)],
        ["East", 45210, 1048576.0, None, -75.5, (2024, 4, 15)],
        ["West", 12, 999.99, 8000.0, 0.0, None],
        ["Islands", None, 12.5, 600.0, -12345.67, (2024, 5, 1)],
        ["Total", 47443, 1425813.74, 36100.0, -11683.92, None],
    ],
}

SHEET_DECIMALS = {1: 0, 2: 2, 3: 2, 4: 2}


def shown(value, column):
    if isinstance(value, tuple):
        return f"{value[0]:04d}-{value[1]:02d}-{value[2]:02d}"
    if isinstance(value, (int, float)):
        return f"{value:,.{SHEET_DECIMALS[column]}f}"
    return value


def write_fods(path, sheet):
    merges = {(r, c): n for r, c, n in sheet["merge"]}
    covered = {(r, c + k) for r, c, n in sheet["merge"] for k in range(1, n)}
    rows = []
    for r, row in enumerate(sheet["rows"]):
        cells = []
        for c, value in enumerate(row):
            if (r, c) in covered:
                cells.append("<table:covered-table-cell/>")
                continue
            span = f' table:number-columns-spanned="{merges[(r, c)]}" table:number-rows-spanned="1"' \
                if (r, c) in merges else ""
            head = ' table:style-name="Head"' if r < 2 else ""
            if value is None:
                cells.append(f"<table:table-cell{head}{span}/>")
            elif isinstance(value, tuple):
                iso = f"{value[0]:04d}-{value[1]:02d}-{value[2]:02d}"
                cells.append(f'<table:table-cell table:style-name="Date" office:value-type="date" '
                             f'office:date-value="{iso}"{span}><text:p>{iso}</text:p></table:table-cell>')
            elif isinstance(value, (int, float)):
                style = "Int" if SHEET_DECIMALS[c] == 0 else "Dec"
                cells.append(f'<table:table-cell table:style-name="{style}" office:value-type="float" '
                             f'office:value="{value}"{span}><text:p>{escape(shown(value, c))}</text:p>'
                             "</table:table-cell>")
            else:
                cells.append(f'<table:table-cell{head} office:value-type="string"{span}><text:p>'
                             f"{escape(value)}</text:p></table:table-cell>")
        rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
    styles = """
 <office:automatic-styles>
  <number:number-style style:name="N_int"><number:number number:decimal-places="0" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
  <number:number-style style:name="N_dec"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
  <number:date-style style:name="N_date"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
  <style:style style:name="Int" style:family="table-cell" style:data-style-name="N_int"/>
  <style:style style:name="Dec" style:family="table-cell" style:data-style-name="N_dec"/>
  <style:style style:name="Date" style:family="table-cell" style:data-style-name="N_date"/>
  <style:style style:name="Head" style:family="table-cell">
   <style:table-cell-properties style:text-align-source="fix"/>
   <style:paragraph-properties fo:text-align="center"/>
   <style:text-properties fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Wide" style:family="table-column"><style:table-column-properties style:column-width="2.8cm"/></style:style>
 </office:automatic-styles>
"""
    cols = len(sheet["rows"][0])
    path.write_text(
        f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {NS} office:version="1.3" '
        f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">{styles}'
        '<office:body><office:spreadsheet><table:table table:name="Figures">'
        f'<table:table-column table:style-name="Wide" table:number-columns-repeated="{cols}"/>\n'
        + "\n".join(rows) + "\n</table:table></office:spreadsheet></office:body></office:document>\n",
        encoding="utf-8")


def write_sheet_truth(path, sheet):
    with path.open("w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\n")
        for row in sheet["rows"]:
            out.writerow(["" if v is None else v if isinstance(v, str) else shown(v, c) if isinstance(v, tuple)
                          else repr(float(v)) if isinstance(v, float) else str(v) for c, v in enumerate(row)])


def write_table_truth(path, pages):
    """The first table of a text document as CSV: figures with points between
    thousands and a decimal comma as numbers, footnotes left out."""
    table = next(v for page in pages for k, v in page if k == "table")

    def value(cell):
        text = split_notes(cell, [0])[0][0][1] if NOTE_OPEN in cell else cell
        figure = text.replace(".", "").replace(",", ".")
        try:
            return repr(float(figure)) if any(c.isdigit() for c in text) else text
        except ValueError:
            return text
    with path.open("w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\n")
        for row in table:
            out.writerow([value(c) for c in row])


def main():
    sources, truth = Path(sys.argv[1]), Path(sys.argv[2])
    truth.mkdir(parents=True, exist_ok=True)
    header = "Spring Survey of the Northern Coast"
    write_fodt(sources / "libreoffice-report.fodt", REPORT, header)
    write_text_truth(truth / "libreoffice-report.md", REPORT, header)
    write_fodt(sources / "libreoffice-columns.fodt", COLUMNS)
    write_text_truth(truth / "libreoffice-columns.md", COLUMNS)
    write_fodt(sources / "libreoffice-budget.fodt", BUDGET)
    write_text_truth(truth / "libreoffice-budget.md", BUDGET)
    write_table_truth(truth / "libreoffice-budget.csv", BUDGET)
    write_fods(sources / "libreoffice-figures.fods", SHEET)
    write_sheet_truth(truth / "libreoffice-figures.csv", SHEET)


if __name__ == "__main__":
    main()
