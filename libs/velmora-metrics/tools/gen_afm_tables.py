#!/usr/bin/env python3
"""Writes src/standard_width_tables.cpp: the advance widths of the seven core
faces at every WinAnsiEncoding code from 32 to 255, then of the glyphs that
StandardEncoding has and WinAnsiEncoding lacks, with the names of all these
glyphs (for fonts whose encoding names its glyphs); and the widths of the
two symbolic faces at every code of their built-in encodings.

The widths come from the Adobe Font Metrics files of Debian's fonts-urw-base35,
whose faces are metric-compatible clones of the core faces. Run it again only
when the source metrics change:

    python3 libs/velmora-metrics/tools/gen_afm_tables.py [--check] [AFM_DIR]

With --check nothing is written: the exit status tells whether the committed
tables are what the metrics give.
"""

import pathlib
import sys

DEFAULT_AFM_DIR = "/usr/share/fonts/type1/urw-base35"

# Table name (the core face) -> the AFM file of its metric-compatible clone.
FACES = [
    ("Helvetica", "NimbusSans-Regular.afm"),
    ("HelveticaBold", "NimbusSans-Bold.afm"),
    ("TimesRoman", "NimbusRoman-Regular.afm"),
    ("TimesBold", "NimbusRoman-Bold.afm"),
    ("TimesItalic", "NimbusRoman-Italic.afm"),
    ("TimesBoldItalic", "NimbusRoman-BoldItalic.afm"),
    ("Courier", "NimbusMonoPS-Regular.afm"),
]

# The two symbolic faces, whose widths go by the code of their own built-in
# encoding: table name -> AFM file.
SYMBOLIC_FACES = [
    ("Symbol", "StandardSymbolsPS.afm"),
    ("ZapfDingbats", "D050000L.afm"),
]

ASCII_NAMES = (
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle "
    "parenleft parenright asterisk plus comma hyphen period slash "
    "zero one two three four five six seven eight nine colon semicolon less equal greater question "
    "at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z "
    "bracketleft backslash bracketright asciicircum underscore "
    "grave a b c d e f g h i j k l m n o p q r s t u v w x y z "
    "braceleft bar braceright asciitilde"
).split()

# Codes 127 to 159; None where WinAnsiEncoding places no glyph.
UPPER_CONTROL_NAMES = [
    None, "Euro", None, "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger",
    "daggerdbl", "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", None, "Zcaron",
    None, None, "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash",
    "emdash", "tilde", "trademark", "scaron", "guilsinglright", "oe", None, "zcaron",
    "Ydieresis",
]

# Codes 160 to 255: the Latin-1 glyphs; 160 is a second space and 173 a second hyphen.
LATIN1_NAMES = (
    "space exclamdown cent sterling currency yen brokenbar section dieresis copyright "
    "ordfeminine guillemotleft logicalnot hyphen registered macron degree plusminus "
    "twosuperior threesuperior acute mu paragraph periodcentered cedilla onesuperior "
    "ordmasculine guillemotright onequarter onehalf threequarters questiondown "
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex "
    "Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde "
    "Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls "
    "agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave eacute ecircumflex "
    "edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde "
    "odieresis divide oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis"
).split()

WINANSI_NAMES = ASCII_NAMES + UPPER_CONTROL_NAMES + LATIN1_NAMES
assert len(WINANSI_NAMES) == 224

# The glyphs of StandardEncoding that WinAnsiEncoding has no code for.
EXTRA_NAMES = (
    "fraction fi fl breve dotaccent ring hungarumlaut ogonek caron Lslash lslash dotlessi"
).split()

GLYPH_NAMES = WINANSI_NAMES + EXTRA_NAMES


def read_afm_widths(path):
    widths = {}
    for line in path.read_text(encoding="latin-1").splitlines():
        if not line.startswith("C "):
            continue
        fields = {}
        for part in line.split(";"):
            words = part.split()
            if len(words) >= 2:
                fields[words[0]] = words[1]
        if "N" in fields and "WX" in fields:
            widths[fields["N"]] = int(round(float(fields["WX"])))
    return widths


def read_afm_code_widths(path):
    widths = [0] * 256
    for line in path.read_text(encoding="latin-1").splitlines():
        if not line.startswith("C "):
            continue
        fields = {}
        for part in line.split(";"):
            words = part.split()
            if len(words) >= 2:
                fields[words[0]] = words[1]
        code = int(fields.get("C", "-1"))
        if 0 <= code <= 255 and "WX" in fields:
            widths[code] = int(round(float(fields["WX"])))
    return widths


def table_for(afm_widths):
    row = []
    for name in GLYPH_NAMES:
        if name is None:
            row.append(0)
        elif name == "Euro":
            # The core metrics predate the euro; it is set as wide as the figures.
            row.append(afm_widths["zero"])
        else:
            row.append(afm_widths[name])
    return row


def render(tables, symbolic):
    out = [
        "// Generated by tools/gen_afm_tables.py from the AFM files of fonts-urw-base35.",
        "// Do not edit by hand: change the generator and run it again.",
        "",
        '#include "standard_width_tables.hpp"',
        "",
        "namespace velmora_metrics::detail {",
        "",
        "// clang-format off",
        "",
    ]
    out.append("const std::array<std::string_view, kGlyphCount> kGlyphNames = {")
    for start in range(0, len(GLYPH_NAMES), 8):
        cells = ", ".join(f'"{n or ""}"' for n in GLYPH_NAMES[start:start + 8])
        out.append(f"    {cells},")
    out.append("};")
    out.append("")
    for name, row in tables:
        out.append(f"const StandardTable k{name}Widths = {{")
        for start in range(0, 224, 16):
            cells = ", ".join(f"{w:4d}" for w in row[start:start + 16])
            out.append(f"    {cells},  // {32 + start}..{32 + start + 15}")
        cells = ", ".join(f"{w:4d}" for w in row[224:])
        out.append(f"    {cells},  // {' '.join(EXTRA_NAMES[:3])} ...")
        out.append("};")
        out.append("")
    for name, row in symbolic:
        out.append(f"const CodeTable k{name}Widths = {{")
        for start in range(0, 256, 16):
            cells = ", ".join(f"{w:4d}" for w in row[start:start + 16])
            out.append(f"    {cells},  // {start}..{start + 15}")
        out.append("};")
        out.append("")
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace velmora_metrics::detail")
    out.append("")
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    afm_dir = pathlib.Path(args[0] if args else DEFAULT_AFM_DIR)
    tables = [(name, table_for(read_afm_widths(afm_dir / afm))) for name, afm in FACES]
    symbolic = [(name, read_afm_code_widths(afm_dir / afm)) for name, afm in SYMBOLIC_FACES]
    text = render(tables, symbolic)
    target = pathlib.Path(__file__).resolve().parent.parent / "src" / "standard_width_tables.cpp"
    if check:
        if target.read_text(encoding="ascii") != text:
            print(f"{target} differs from the tables the metrics in {afm_dir} give")
            return 1
        return 0
    target.write_text(text, encoding="ascii")
    print(f"wrote {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
