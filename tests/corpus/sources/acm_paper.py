"""The ACM `sigconf` paper of the export truth set: its LaTeX source (acmart,
set in Libertine, newtx and Inconsolata) and its truth, both written from the
text below.

Page 1 holds the title block across the page (title, two authors side by
side, abstract, keywords, reference format) over two columns of body, with
two footnotes and the class's permission block at the foot of the left
column; the page is cut after the "break" marker so that every note is read
on its own page. Page 2 starts with a 9-column benchmark table of 24 rows
across both columns, over two columns holding a framed code listing, a figure
and a third footnote. Running heads stand on page 2 only.
"""

TITLE = "Reusing Compiled Traces across Runs of Short Programs"
AUTHORS = [("Mira Okafor", "Northfield University", "Northfield", "United Kingdom"),
           ("Jonas Lindqvist", "Baltic Institute of Technology", "Riga", "Latvia")]
ABSTRACT = ("Interpreters with a tracing compiler spend the first seconds of every run rediscovering the same "
            "hot loops. We present a persistent trace cache that stores optimised traces with their "
            "specialisation guards and revalidates them when a program starts again. Across twenty-four "
            "benchmark programs the cache halves the time to the first compiled iteration, and its "
            "bookkeeping costs less than three per cent of the total execution time.")
KEYWORDS = "tracing compilation, warm-up, persistent caches"
VENUE = ("VMIL '26", "Workshop on Virtual Machines and Intermediate Languages", "October 2026",
         "Lisbon, Portugal")
DOI = "10.1145/3700000.3700042"
ISBN = "978-1-4503-0000-0/26/10"
# acmart's own permission text for rights kept by the authors, as it sets it.
PERMISSION = ("Permission to make digital or hard copies of part or all of this work for personal or classroom "
              "use is granted without fee provided that copies are not made or distributed for profit or "
              "commercial advantage and that copies bear this notice and the full citation on the first page. "
              "Copyrights for third-party components of this work must be honored. For all other uses, contact "
              "the owner/author(s).")

# Sections of paragraphs; "[[...]]" is a footnote, ("listing", caption,
# lines) a framed listing and ("figure", caption) a figure in the column.
SECTIONS = [
    ("Introduction", [
        "Interpreters for dynamic languages such as JavaScript, Python and Lua cannot compile a program "
        "before it runs, because the types of its values become known only during execution. A tracing "
        "just-in-time compiler therefore observes the interpreter, records the operations of frequently "
        "executed loops together with the types encountered, and translates each recording into machine "
        "code protected by specialisation guards.[[Method-based compilers face the same problem with "
        "inline caches and deoptimisation.]]",
        "This strategy is effective for long-running servers, but short programs pay its price on every "
        "invocation. Build scripts, command-line utilities, test suites and serverless functions terminate "
        "after a few hundred milliseconds, often before the compiler has finished its warm-up, so that "
        "most of their execution happens in the comparatively slow interpreter.",
        "Our contributions are threefold. We demonstrate that the traces recorded during initialisation "
        "are largely identical between consecutive executions; we describe a persistent cache with "
        "inexpensive revalidation of specialisation guards; and we evaluate the implementation on "
        "twenty-four programs, reporting both the acceleration achieved and the storage consumed.[[The "
        "implementation and all measurements are available from the authors on request.]]",
    ]),
    ("Background", [
        "A trace is a linear sequence of operations without internal control flow. Wherever the original "
        "program could have diverged, the trace contains a guard that transfers control back to the "
        "interpreter whenever the condition observed during recording no longer holds. Type guards are "
        "the most frequent, followed by guards on object layouts and on the targets of indirect calls.",
        "Because every guard is evaluated at run time, an outdated trace is never incorrect, merely "
        "unprofitable: when the observed types change, its guards fail and the interpreter resumes. This "
        "property makes it safe to preserve traces between executions, provided that the cost of loading "
        "and revalidating them remains below the cost of recording them afresh.",
    ]),
    "break",
    ("Design", [
        "Each trace is serialised in a position-independent representation, keyed by a cryptographic hash "
        "of the source text of the function in which it begins. Run-specific addresses, such as the "
        "locations of interned strings or global tables, are replaced by symbolic references that the "
        "loader resolves when the trace is installed.",
        ("listing", "Listing 1: Installing a cached trace",
         ["function installTrace(cache, key) {",
          "  const entry = cache.lookup(key);",
          "  if (entry === undefined) return null;",
          "  for (const guard of entry.globalGuards) {",
          "    if (!guard.holds()) return null;",
          "  }",
          "  return entry.compile();",
          "}"]),
        "Listing 1 shows the installation step. Guards that mention global variables or built-in functions "
        "are checked immediately; guards on the types of local values cannot be decided before the loop "
        "executes and remain ordinary guards in the generated code.[[Roughly four fifths of all guards in "
        "our benchmarks concern local values.]]",
    ]),
    ("Evaluation", [
        "We executed every benchmark program twenty times with an empty cache and twenty times with a cache "
        "populated by one previous execution. Table 1 lists the number of recorded traces, the proportion "
        "reused, the time to the first compiled iteration and the total start-up time in both "
        "configurations, and the size of the cache on disk.",
        ("figure", "Figure 1: Time to the first compiled iteration, cold and warm"),
        "The cache is most beneficial where initialisation is dominated by a few hot loops that are reached "
        "early, as in the parsers and template engines. It is least beneficial for the regular expression "
        "benchmark, whose traces depend on the patterns supplied as input and therefore vary between runs.",
    ]),
]

TABLE_CAPTION = "Table 1: Start-up with and without the trace cache (times in milliseconds)"
TABLE_HEAD = ["Program", "Lines", "Traces", "Reused", "First cold", "First warm", "Total cold", "Total warm",
              "Cache KB"]
PROGRAMS = ["parser", "template", "json", "regex", "crypto", "raytrace", "physics", "markdown", "compress",
            "lexer", "router", "bundler", "linter", "formatter", "tokenizer", "scheduler", "inflate",
            "sqlite", "matrix", "sha256", "diff", "yaml", "graph", "nbody"]


def table():
    """The benchmark rows: made-up but steady figures, one program a row."""
    rows = [TABLE_HEAD]
    for i, name in enumerate(PROGRAMS):
        lines = 760 + (i * 379) % 3600
        traces = 58 + (i * 47) % 260
        reused = 52 if name == "regex" else 84 + (i * 7) % 14
        first_cold = 79 + (i * 23) % 110
        first_warm = first_cold * (100 - reused) // 100 + 12
        total_cold = 266 + (i * 61) % 380
        total_warm = total_cold * 2 // 3 + (i * 5) % 30
        cache = 98 + (i * 53) % 520
        rows.append([name, str(lines), str(traces), f"{reused}%", str(first_cold), str(first_warm),
                     str(total_cold), str(total_warm), str(cache)])
    return rows


def notes_of(text, counter):
    """(text with TeX footnotes, text as read with the marks, [(number, note)])."""
    tex, read, notes = "", "", []
    while "[[" in text:
        before, rest = text.split("[[", 1)
        note, text = rest.split("]]", 1)
        counter[0] += 1
        tex += before + "\\footnote{" + note + "}"
        read += before + str(counter[0])
        notes.append((counter[0], note))
    return tex + text, read + text, notes


# Bars of the figure: drawn with rules, no text inside the picture.
FIGURE = ("\\begin{figure}[h]\n\\centering\n\\setlength{\\unitlength}{1pt}\n\\begin{picture}(200,80)\n"
          + "".join(f"\\put({12 + 24 * i},0){{\\rule{{8pt}}{{{h}pt}}}}\\put({21 + 24 * i},0)"
                    f"{{\\color{{gray}}\\rule{{8pt}}{{{h // 3 + 6}pt}}}}\n"
                    for i, h in enumerate([70, 58, 40, 66, 52, 36, 48, 60]))
          + "\\end{picture}\n\\caption{%s}\n\\end{figure}")


def paper_tex():
    short, name, date, venue = VENUE
    out = ["\\documentclass[sigconf]{acmart}", "\\usepackage{listings}",
           "\\lstset{basicstyle=\\ttfamily\\small,frame=single,columns=fullflexible,keepspaces=true}",
           "\\setcopyright{rightsretained}", "\\copyrightyear{2026}", "\\acmYear{2026}", f"\\acmDOI{{{DOI}}}",
           f"\\acmConference[{short}]{{{name}}}{{{date}}}{{{venue}}}", f"\\acmISBN{{{ISBN}}}",
           "\\begin{document}", f"\\title{{{TITLE}}}"]
    for n, inst, city, country in AUTHORS:
        out.append(f"\\author{{{n}}}\n\\affiliation{{\\institution{{{inst}}}\\city{{{city}}}"
                   f"\\country{{{country}}}}}")
    out += [f"\\begin{{abstract}}\n{ABSTRACT}\n\\end{{abstract}}", f"\\keywords{{{KEYWORDS}}}", "\\maketitle"]
    counter = [0]
    for section in SECTIONS:
        if section == "break":
            rows = " \\\\\n".join(" & ".join(c.replace("%", "\\%") for c in row) for row in table())
            rows = rows.replace(" \\\\\n", " \\\\\n\\midrule\n", 1)
            caption = TABLE_CAPTION.split(": ", 1)[1]
            out.append(f"\\begin{{table*}}[t]\n\\caption{{{caption}}}\n\\begin{{tabular}}{{l{'r' * 8}}}\n"
                       f"\\toprule\n{rows} \\\\\n\\bottomrule\n\\end{{tabular}}\n\\end{{table*}}")
            # The right column of page 1 ends here: the table, held back to
            # the top of the next page, opens page 2.
            out.append("\\newpage")
            continue
        name, items = section
        out.append(f"\\section{{{name}}}")
        for item in items:
            if isinstance(item, str):
                out.append(notes_of(item, counter)[0] + "\n")
            elif item[0] == "listing":
                caption = item[1].split(": ", 1)[1]
                out.append(f"\\begin{{lstlisting}}[caption={{{caption}}}]\n" + "\n".join(item[2])
                           + "\n\\end{lstlisting}\n")
            else:
                out.append(FIGURE % item[1].split(": ", 1)[1] + "\n")
    out.append("\\end{document}")
    return "\n".join(out) + "\n"


def paper_truth():
    short, name, date, venue = VENUE
    lines = [f"# {TITLE}"]
    for n, inst, city, country in AUTHORS:
        lines += [n, inst, f"{city}, {country}"]
    lines += ["ABSTRACT", ABSTRACT, "KEYWORDS", KEYWORDS, "ACM Reference Format:",
              f"{AUTHORS[0][0]} and {AUTHORS[1][0]}. 2026. {TITLE}. In Proceedings of {name} ({short}). "
              f"ACM, New York, NY, USA, 2 pages. https://doi.org/{DOI}"]
    counter, notes, number = [0], [], 0
    for section in SECTIONS:
        if section == "break":
            lines += [f"{n} {note}" for n, note in notes]
            lines += [PERMISSION, f"{short}, {date}, {venue}", "© 2026 Copyright held by the owner/author(s).",
                      f"ACM ISBN {ISBN}", f"https://doi.org/{DOI}"]
            notes = []
            lines.append(f"^ {short}, {date}, {venue} {AUTHORS[0][0]} and {AUTHORS[1][0]}")
            lines.append(TABLE_CAPTION)
            lines += ["| " + " | ".join(row) + " |" for row in table()]
            continue
        name, items = section
        number += 1
        lines.append(f"{number} {name.upper()}")
        for item in items:
            if isinstance(item, str):
                _, read, found = notes_of(item, counter)
                lines.append(read)
                notes += found
            elif item[0] == "listing":
                lines += [item[1]] + item[2]
            else:
                lines.append(item[1])
    lines += [f"{n} {note}" for n, note in notes]
    return "\n".join(lines) + "\n"


def table_cells():
    """The table as a sheet holds it: a share "94%" is the number 0.94."""
    return [[repr(int(c[:-1]) / 100) if c.endswith("%") else c for c in row] for row in table()]
