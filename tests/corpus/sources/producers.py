#!/usr/bin/env python3
"""Writes the sources and the truth of the real producers' part of the export
truth set, and with --make runs the producers on them.

    python3 producers.py SOURCES_DIR TRUTH_DIR [--make CORPUS_DIR]

Every document's text is written once below; from it come the source (LaTeX
for pdflatex, flat OpenDocument for LibreOffice) and the truth that
scripts/export-truth scores the exports against: the text in reading order as
a reader takes it from the page (`# ` headings, paragraphs and table rows as
lines, footnotes after the body of their page) and, for the tables, a CSV of
the cells where the table holds them (a merged cell's value in its first cell).
--make runs pdflatex, `soffice --headless --convert-to pdf`, pdftoppm and
tesseract to remake the PDFs in CORPUS_DIR.
"""

import csv
import importlib.util
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.sax.saxutils import escape

HERE = Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("export_truth", HERE / "export-truth.py")
office = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(office)
sys.path.insert(0, str(HERE))
import acm_paper  # noqa: E402

# --- the papers ---------------------------------------------------------------
#
# The text of a paper: sections of paragraphs; "[[...]]" is a footnote.
# Page 1 holds the title block, the abstract and the sections before the
# "break" marker; the pages are cut there so that every footnote is read on
# the page where it stands. The 9-column table spans both columns at the top
# of the last page.

TITLE = "Warm Starts for a Tracing Compiler of Dynamic Languages"
AUTHORS = [("Mira Okafor", "Department of Computing, Northfield University"),
           ("Jonas Lindqvist", "Systems Group, Baltic Institute of Technology")]
ABSTRACT = ("Programs written in dynamic languages spend their first seconds in an interpreter while the "
            "compiler learns which paths are hot. We describe a cache that keeps the traces of earlier runs "
            "together with the type guards that protect them, and reuses them when the same program starts "
            "again. On nine benchmark programs the cache cuts the time to the first compiled loop by two "
            "thirds and the total start-up time by a third, while the memory held by the cache stays below "
            "four megabytes.")

SECTIONS = [
    ("Introduction", [
        "Dynamic languages such as JavaScript, Python and Lua are more difficult to compile ahead of time "
        "than languages with static types, because the type of a value is known only when the program runs. "
        "A tracing compiler solves this by watching the interpreter: when a loop has run often enough, the "
        "compiler records the operations of one pass through it, together with the types it saw, and "
        "translates that trace into machine code guarded by checks on those types.[[The first tracing "
        "compilers were built for binary translation rather than for languages.]]",
        "The price of this approach is paid at every start. Each time a program is launched, the "
        "interpreter must again count loop iterations, the recorder must again collect traces, and the "
        "compiler must again translate them, even though the program and usually its inputs have not "
        "changed since the previous run. For short programs such as build scripts, command line tools and "
        "tests, this warm-up can take longer than the useful work.",
        "This paper makes three contributions. First, it shows that most traces recorded during start-up are "
        "the same from one run to the next. Second, it describes a cache that stores traces and their guards "
        "in a form that can be checked cheaply before reuse. Third, it measures the cache on nine programs "
        "and reports both the time saved and the memory spent.[[All measurements were taken on an idle "
        "machine with frequency scaling turned off.]]",
    ]),
    ("Background", [
        "A trace is a straight sequence of operations without branches. Wherever the original program could "
        "have taken another path, the trace holds a guard that leaves compiled code and returns to the "
        "interpreter when the condition recorded during tracing no longer holds. Guards on types are the "
        "most common kind, followed by guards on the shapes of objects and on the targets of calls.",
        "Because guards are checked at run time, a stale trace is never wrong, only slow: if the types "
        "change, the guards fail and the interpreter takes over. This property is what makes it safe to "
        "keep traces between runs. The remaining question is whether the saved traces are still useful "
        "often enough to repay the cost of loading and checking them.",
    ]),
    ("Design of the Cache", [
        "The cache stores each trace in a position independent form, keyed by a hash of the source text of "
        "the function where the trace starts. Addresses of objects that belong to one run, such as the "
        "location of a string or of a global table, are replaced by symbolic references that are resolved "
        "when the trace is loaded.",
        "Before a cached trace is installed, the loader checks its guards against the state of the new "
        "run. A guard that names a global variable or a built-in function is checked at once; a guard on "
        "the type of a local value cannot be checked before the loop runs and is kept as an ordinary guard "
        "in the compiled code. Traces whose global guards fail are discarded and recorded afresh.",
        "The cache is written when the program exits. Only traces that were entered at least a hundred "
        "times are kept, so that rarely used paths do not crowd out the hot loops. Old entries are evicted "
        "by the time of their last use when the cache exceeds its size limit.",
    ]),
    "break",
    ("Evaluation", [
        "We ran each benchmark program twenty times with an empty cache and twenty times with a cache "
        "filled by one earlier run. Table I lists, for each program, the number of traces recorded, the "
        "share that the cache could reuse, the time to the first compiled loop and the total start-up "
        "time in both settings, and the size of the cache on disk.",
        "The cache helps most where start-up is dominated by a few hot loops that are reached early, as in "
        "the parser and the template engine. It helps least in the regular expression benchmark, whose "
        "traces depend on the patterns given as input and therefore change from run to run.",
    ]),
    ("Related Work", [
        "Ahead of time compilers for dynamic languages avoid warm-up altogether but must either restrict the "
        "language or compile every path without knowing which types occur. Snapshot systems save the whole "
        "heap of a started program and restore it on the next start, which also saves interpretation but "
        "ties the snapshot to one version of every library. Our cache keeps only the compiled traces and "
        "checks them, so it tolerates changes in the parts of a program that the traces do not touch.",
    ]),
    ("Conclusion", [
        "Keeping the traces of a tracing compiler between runs is safe because of the guards the traces "
        "already carry, and it is worthwhile because most traces recorded at start-up recur. A small cache "
        "with cheap checks on global guards removes a large part of the warm-up of short programs.",
    ]),
]

TABLE_CAPTION = "Start-up with and without the trace cache (times in milliseconds)"
TABLE = [["Program", "Lines", "Traces", "Reused", "First cold", "First warm", "Total cold", "Total warm",
          "Cache KB"],
         ["parser", "4210", "312", "94%", "182", "41", "640", "398", "610"],
         ["template", "2875", "201", "91%", "150", "38", "512", "330", "402"],
         ["json", "1630", "97", "88%", "96", "30", "288", "201", "188"],
         ["regex", "2290", "255", "52%", "171", "112", "590", "502", "455"],
         ["crypto", "3340", "144", "90%", "133", "35", "471", "309", "276"],
         ["raytrace", "980", "66", "97%", "88", "19", "356", "231", "120"],
         ["physics", "1455", "118", "93%", "120", "33", "430", "286", "233"],
         ["markdown", "2105", "176", "85%", "141", "52", "498", "352", "347"],
         ["compress", "760", "58", "95%", "79", "21", "266", "180", "98"]]

NOTE_OPEN, NOTE_CLOSE = "[[", "]]"


def notes_of(text, counter):
    """The text with its notes as marks, and the notes: (text with TeX
    footnotes, text as read, [(number, note)])."""
    tex, read, notes = "", "", []
    while NOTE_OPEN in text:
        before, rest = text.split(NOTE_OPEN, 1)
        note, text = rest.split(NOTE_CLOSE, 1)
        counter[0] += 1
        tex += before + "\\footnote{" + note + "}"
        read += before + str(counter[0])
        notes.append((counter[0], note))
    return tex + text, read + text, notes


ROMAN = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII"]


def paper_tex(kind):
    """The LaTeX source of the paper: kind "ieee" (IEEEtran conference) or
    "article" (article in twocolumn)."""
    counter = [0]
    out = []
    if kind == "ieee":
        out.append("\\documentclass[conference]{IEEEtran}")
        out.append("\\usepackage[T1]{fontenc}\n\\usepackage{times}")
    else:
        out.append("\\documentclass[twocolumn,10pt]{article}")
        out.append("\\usepackage[T1]{fontenc}\n\\usepackage{mathptmx}\n\\usepackage[margin=2cm]{geometry}")
    out.append("\\begin{document}")
    out.append(f"\\title{{{TITLE}}}")
    if kind == "ieee":
        blocks = "\n\\and\n".join(
            f"\\IEEEauthorblockN{{{n}}}\n\\IEEEauthorblockA{{{a}}}" for n, a in AUTHORS)
        out.append(f"\\author{{{blocks}}}")
    else:
        out.append("\\author{" + " \\and ".join(f"{n}\\\\{a}" for n, a in AUTHORS) + "}")
        out.append("\\date{}")
    out.append("\\maketitle")
    out.append(f"\\begin{{abstract}}\n{ABSTRACT}\n\\end{{abstract}}")
    for section in SECTIONS:
        if section == "break":
            out.append("\\clearpage")
            cols = "l" + "r" * (len(TABLE[0]) - 1)
            rows = " \\\\\n".join(" & ".join(c.replace("%", "\\%") for c in row) for row in TABLE)
            out.append(f"\\begin{{table*}}[t]\n\\centering\n\\caption{{{TABLE_CAPTION}}}\n\\label{{bench}}\n"
                       f"\\begin{{tabular}}{{{cols}}}\n\\hline\n{rows} \\\\\n\\hline\n\\end{{tabular}}\n"
                       "\\end{table*}")
            continue
        name, paragraphs = section
        out.append(f"\\section{{{name}}}")
        for p in paragraphs:
            out.append(notes_of(p, counter)[0] + "\n")
    out.append("\\end{document}")
    return "\n".join(out) + "\n"


def paper_truth(kind):
    counter = [0]
    lines = [f"# {TITLE}"]
    for n, a in AUTHORS:
        lines += [n, a]
    lines.append(("Abstract—" if kind == "ieee" else "Abstract\n") + ABSTRACT)
    notes = []
    number = 0
    for section in SECTIONS:
        if section == "break":
            lines += [f"{n} {note}" for n, note in notes]
            notes = []
            if kind == "article":
                lines.append("^ 1")
            continue
        name, paragraphs = section
        number += 1
        lines.append(f"{ROMAN[number - 1]}. {name.upper()}" if kind == "ieee" else f"{number} {name}")
        for p in paragraphs:
            _, read, found = notes_of(p, counter)
            lines.append(read)
            notes += found
    lines += [f"{n} {note}" for n, note in notes]
    if kind == "article":
        lines.append("^ 2")
    # The table floats to the top of the page after the last one of text.
    lines.append(f"TABLE I\n{TABLE_CAPTION}" if kind == "ieee" else f"Table 1: {TABLE_CAPTION}")
    lines += ["| " + " | ".join(row) + " |" for row in TABLE]
    if kind == "article":
        lines.append("^ 3")
    return "\n".join(lines) + "\n"


def table_csv(path, rows):
    with path.open("w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\n")
        for row in rows:
            out.writerow(row)


# --- LibreOffice documents in right-to-left scripts and with tables -----------

HEBREW = ("he", "IL", "Culmus", [
    ("h1", "דוח מזג האוויר לחודש מרץ"),
    ("p", "בחודש מרץ ירדו בצפון הארץ 120 מילימטרים של גשם, כמעט פי שניים מהממוצע של עשר השנים האחרונות "
          "(ראו טבלה 4). רוב הגשם ירד בשבוע השני של החודש, ובמהלכו נסגרו כמה כבישים בעמקים."),
    ("p", "הטמפרטורה הממוצעת הייתה 15 מעלות ביום ו-8 מעלות בלילה. בסוף החודש חזר מזג האוויר החם, "
          "והחקלאים החלו בעבודות האביב בשדות [ראו נספח ב]."),
    ("h2", "תחזית לחודש אפריל"),
    ("p", "התחזית לחודש הבא צופה ימים חמים ויבשים יותר, עם סיכוי קטן לגשם בשבוע הראשון בלבד."),
])

ARABIC = ("ar", "EG", "Amiri", [
    ("h1", "تقرير الطقس لشهر مارس"),
    ("p", "هطل في شمال البلاد خلال شهر مارس 120 مليمترا من الأمطار، أي ما يقارب ضعف المتوسط في السنوات "
          "العشر الأخيرة (انظر الجدول 4). وقد سقط معظم المطر في الأسبوع الثاني من الشهر، فأغلقت عدة طرق في الوديان."),
    ("p", "بلغ متوسط درجة الحرارة 15 درجة في النهار و8 درجات في الليل. وفي آخر الشهر عاد الطقس الدافئ، "
          "وبدأ المزارعون أعمال الربيع في الحقول [انظر الملحق ب]."),
    ("h2", "توقعات شهر أبريل"),
    ("p", "تشير التوقعات للشهر القادم إلى أيام أدفأ وأكثر جفافا، مع احتمال ضعيف للمطر في الأسبوع الأول فقط."),
])

JAPANESE = ("ja", "JP", "IPAGothic", [
    ("h1", "春の調査報告"),
    ("p", "今年の春、北部の海岸で水質の調査を行いました。五つの地点で毎週一回ずつ水を採取し、その日のうちに研究所へ運んで"
          "分析しました。川の河口では雨の後に硝酸塩の濃度が上がりましたが、砂浜では一年を通して低い値が続きました。"
          "来年も同じ方法で調査を続け、結果を比べる予定です。"),
    ("p", "調査に協力してくださった漁業組合と地元の皆様に感謝いたします。詳しい数値は別の資料にまとめてあります。"),
])

NS = office.NS


def rtl_styles(lang, country, font, rtl):
    mode = ' style:writing-mode="rl-tb"' if rtl else ""
    align = ' fo:text-align="start"'
    props = (f'fo:language="{lang}" fo:country="{country}" style:language-complex="{lang}" '
             f'style:country-complex="{country}" style:language-asian="{lang}" style:country-asian="{country}" '
             f'style:font-name="{font}" style:font-name-complex="{font}" style:font-name-asian="{font}"')
    return f"""
 <office:font-face-decls>
  <style:font-face style:name="{font}" svg:font-family="'{font}'"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:paragraph-properties{mode}{align}/>
   <style:text-properties {props} fo:font-size="13pt" style:font-size-complex="13pt" style:font-size-asian="13pt"/>
  </style:default-style>
  <style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph">
   <style:paragraph-properties fo:margin-bottom="0.25cm"{mode}/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1">
   <style:paragraph-properties fo:margin-bottom="0.3cm"{mode}/>
   <style:text-properties fo:font-size="20pt" style:font-size-complex="20pt" style:font-size-asian="20pt" fo:font-weight="bold" style:font-weight-complex="bold" style:font-weight-asian="bold"/>
  </style:style>
  <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2">
   <style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.2cm"{mode}/>
   <style:text-properties fo:font-size="16pt" style:font-size-complex="16pt" style:font-size-asian="16pt" fo:font-weight="bold" style:font-weight-complex="bold" style:font-weight-asian="bold"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="Page">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"{mode}/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page"/></office:master-styles>
"""


def write_script_doc(source, truth, doc, rtl):
    lang, country, font, items = doc
    body = []
    lines = []
    for kind, text in items:
        if kind == "h1":
            body.append(f'<text:h text:style-name="Heading_20_1" text:outline-level="1">{escape(text)}</text:h>')
            lines.append("# " + text)
        elif kind == "h2":
            body.append(f'<text:h text:style-name="Heading_20_2" text:outline-level="2">{escape(text)}</text:h>')
            lines.append("## " + text)
        else:
            body.append(f'<text:p text:style-name="Text_20_body">{escape(text)}</text:p>')
            lines.append(text)
    source.write_text(
        f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {NS} office:version="1.3" '
        f'office:mimetype="application/vnd.oasis.opendocument.text">{rtl_styles(lang, country, font, rtl)}\n'
        "<office:body><office:text>\n" + "\n".join(body) + "\n</office:text></office:body></office:document>\n",
        encoding="utf-8")
    truth.write_text("\n".join(lines) + "\n", encoding="utf-8")


# A table on a grid of five columns: a header row whose "Sales" and "Costs"
# are merged over two columns each, rows whose last two columns are merged
# into one note, and one row with a cell more (both cost columns filled).
MERGED_INTRO = ("The table lists the sales and the costs of each region for the year. Most regions report "
                "their costs as one figure; only the south splits them into fixed and variable costs.")
MERGED_ROWS = [
    [("Region", 1), ("Sales", 2), ("Costs", 2)],
    [("", 1), ("Units", 1), ("Amount", 1), ("Fixed", 1), ("Variable", 1)],
    [("North", 1), ("1234", 1), ("273879", 1), ("15000", 2)],
    [("South", 1), ("987", 1), ("453", 1), ("12500", 1), ("2250", 1)],
    [("East", 1), ("45210", 1), ("1048576", 1), ("9800", 2)],
    [("West", 1), ("12", 1), ("999", 1), ("8000", 2)],
]
MERGED_OUTRO = "Figures are rounded to whole euros. The south changed its accounts in the spring."


def merged_grid():
    rows = []
    for row in MERGED_ROWS:
        cells = []
        for text, span in row:
            cells.append(text)
            cells.extend([""] * (span - 1))
        rows.append(cells)
    return rows


def write_writer_doc(source, styles, body):
    """A flat Writer document of the given styles and body elements on the standard page."""
    source.write_text(
        f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {NS} office:version="1.3" '
        f'office:mimetype="application/vnd.oasis.opendocument.text">{styles}'
        '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page"/>'
        "</office:master-styles>\n<office:body><office:text>\n" + "\n".join(body) +
        "\n</office:text></office:body></office:document>\n", encoding="utf-8")


def write_merged(source, truth, truth_csv):
    rows = []
    for r, row in enumerate(MERGED_ROWS):
        cells = []
        for text, span in row:
            style = "Table_20_heading" if r < 2 else "Table_20_contents"
            attrs = f' table:number-columns-spanned="{span}"' if span > 1 else ""
            cells.append(f'<table:table-cell table:style-name="Cell" office:value-type="string"{attrs}>'
                         f'<text:p text:style-name="{style}">{escape(text)}</text:p></table:table-cell>')
            cells.extend(["<table:covered-table-cell/>"] * (span - 1))
        rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
    body = [f'<text:h text:style-name="Heading_20_1" text:outline-level="1">Regional Accounts</text:h>',
            f'<text:p text:style-name="Text_20_body">{escape(MERGED_INTRO)}</text:p>',
            '<table:table table:name="Accounts" table:style-name="Tbl"><table:table-column '
            'table:number-columns-repeated="5"/>' + "".join(rows) + "</table:table>",
            f'<text:p text:style-name="Text_20_body">{escape(MERGED_OUTRO)}</text:p>']
    cell_style = ('<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties '
                  'fo:padding="0.1cm" fo:border="0.5pt solid #000000"/></style:style>')
    styles = office.TEXT_STYLES.replace("</office:automatic-styles>", cell_style + "\n </office:automatic-styles>")
    write_writer_doc(source, styles, body)
    lines = ["# Regional Accounts", MERGED_INTRO]
    lines += ["| " + " | ".join(t for t, _ in row) + " |" for row in MERGED_ROWS]
    lines.append(MERGED_OUTRO)
    truth.write_text("\n".join(lines) + "\n", encoding="utf-8")
    table_csv(truth_csv, merged_grid())


# A landscape page like a slide: a column of text on the left, a table of
# figures on the right, side by side in a two-column section.
BESIDE_TITLE = "Quarterly Figures"
BESIDE_TEXT = [
    "Sales rose in every region this quarter, led by the east, where the new shop opened in February.",
    "Costs stayed flat because the rent of the old warehouse ended and the new one is shared.",
    "The board will decide on the second shop in the west at its meeting in June.",
]
BESIDE_TABLE = [["Region", "Sales", "Costs", "Margin"],
                ["North", "1200", "800", "400"],
                ["South", "950", "700", "250"],
                ["East", "1730", "900", "830"],
                ["West", "610", "480", "130"]]


def write_beside(source, truth, truth_csv):
    rows = "".join(
        "<table:table-row>" + "".join(
            f'<table:table-cell table:style-name="Cell" office:value-type="string"><text:p text:style-name='
            f'"{"Table_20_heading" if r == 0 else "Table_20_contents"}">{escape(c)}</text:p></table:table-cell>'
            for c in row) + "</table:table-row>" for r, row in enumerate(BESIDE_TABLE))
    body = [f'<text:h text:style-name="Heading_20_1" text:outline-level="1">{BESIDE_TITLE}</text:h>',
            '<text:section text:style-name="TwoColumns" text:name="Body">'
            + "".join(f'<text:p text:style-name="Text_20_body">{escape(t)}</text:p>' for t in BESIDE_TEXT)
            + '<table:table table:name="Figures" table:style-name="Narrow"><table:table-column '
            'table:number-columns-repeated="4"/>' + rows + "</table:table></text:section>"]
    extra = ('<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties '
             'fo:padding="0.1cm" fo:border="0.5pt solid #000000"/></style:style>'
             '<style:style style:name="Narrow" style:family="table"><style:table-properties style:width="11cm" '
             'table:align="left" fo:break-before="column"/></style:style>')
    styles = office.TEXT_STYLES.replace("</office:automatic-styles>", extra + "\n </office:automatic-styles>")
    styles = styles.replace('fo:page-width="21cm" fo:page-height="29.7cm"',
                            'fo:page-width="33.867cm" fo:page-height="19.05cm" style:print-orientation="landscape"')
    styles = styles.replace('fo:font-size="11pt"', 'fo:font-size="16pt"')
    write_writer_doc(source, styles, body)
    lines = [f"# {BESIDE_TITLE}"] + BESIDE_TEXT + ["| " + " | ".join(r) + " |" for r in BESIDE_TABLE]
    truth.write_text("\n".join(lines) + "\n", encoding="utf-8")
    table_csv(truth_csv, BESIDE_TABLE)


# The page that is scanned: one page of plain paragraphs in a large face, so
# that the recogniser reads every word.
SCAN = [[
    ("h1", "Notice to Residents"),
    ("p", "The water supply to the houses on the north side of the square will be turned off on Tuesday "
          "morning while the old pipes under the road are replaced. The work should take about four hours."),
    ("p", "Please fill a few bottles with drinking water the evening before. If the work runs late, a tank "
          "of fresh water will stand at the corner of the square from noon until the supply returns."),
    ("p", "Questions about the work can be sent to the town office, which is open every weekday from nine "
          "in the morning until five in the afternoon."),
]]


# --- making the PDFs --------------------------------------------------------------

def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make(sources, corpus):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        for name in ("tex-ieee-conference", "tex-article-twocolumn", "tex-acm-sigconf"):
            shutil.copy(sources / f"{name}.tex", tmp)
            for _ in range(2):
                run(["pdflatex", "-interaction=batchmode", f"{name}.tex"], tmp)
            shutil.copy(tmp / f"{name}.pdf", corpus / f"{name}.pdf")
        for name in ("libreoffice-hebrew", "libreoffice-arabic", "libreoffice-japanese",
                     "libreoffice-merged-table", "libreoffice-beside-table", "libreoffice-notice"):
            run(["soffice", "--headless", f"-env:UserInstallation=file://{tmp}/profile", "--convert-to", "pdf",
                 "--outdir", str(tmp), str(sources / f"{name}.fodt")], tmp)
            if name != "libreoffice-notice":
                shutil.copy(tmp / f"{name}.pdf", corpus / f"{name}.pdf")
        # A scan: the notice rendered at 300 dpi, its text laid under the
        # picture by the recogniser.
        run(["pdftoppm", "-r", "300", "-png", "-singlefile", "libreoffice-notice.pdf", "scan"], tmp)
        run(["tesseract", "scan.png", "scan", "-l", "eng", "pdf"], tmp)
        shutil.copy(tmp / "scan.pdf", corpus / "tesseract-scan.pdf")


def main():
    sources, truth = Path(sys.argv[1]), Path(sys.argv[2])
    truth.mkdir(parents=True, exist_ok=True)
    for kind, name in (("ieee", "tex-ieee-conference"), ("article", "tex-article-twocolumn")):
        (sources / f"{name}.tex").write_text(paper_tex(kind), encoding="utf-8")
        (truth / f"{name}.md").write_text(paper_truth(kind), encoding="utf-8")
        # A share written "94%" is the number 0.94 in a sheet.
        table_csv(truth / f"{name}.csv", [[repr(int(c[:-1]) / 100) if c.endswith("%") else c for c in row]
                                          for row in TABLE])
    (sources / "tex-acm-sigconf.tex").write_text(acm_paper.paper_tex(), encoding="utf-8")
    (truth / "tex-acm-sigconf.md").write_text(acm_paper.paper_truth(), encoding="utf-8")
    table_csv(truth / "tex-acm-sigconf.csv", acm_paper.table_cells())
    write_script_doc(sources / "libreoffice-hebrew.fodt", truth / "libreoffice-hebrew.md", HEBREW, True)
    write_script_doc(sources / "libreoffice-arabic.fodt", truth / "libreoffice-arabic.md", ARABIC, True)
    write_script_doc(sources / "libreoffice-japanese.fodt", truth / "libreoffice-japanese.md", JAPANESE, False)
    write_merged(sources / "libreoffice-merged-table.fodt", truth / "libreoffice-merged-table.md",
                 truth / "libreoffice-merged-table.csv")
    write_beside(sources / "libreoffice-beside-table.fodt", truth / "libreoffice-beside-table.md",
                 truth / "libreoffice-beside-table.csv")
    office.write_fodt(sources / "libreoffice-notice.fodt", SCAN)
    office.write_text_truth(truth / "tesseract-scan.md", SCAN)
    if "--make" in sys.argv:
        make(sources.resolve(), Path(sys.argv[sys.argv.index("--make") + 1]).resolve())


if __name__ == "__main__":
    main()
