// The exports of the truth set (tests/corpus with tests/corpus/truth): files
// made on this machine from sources whose text and cells are known. The
// Markdown, DOCX and plain-text exports must give the source's words in the
// source's order, headings at their levels and list items as items; the XLSX
// export must hold every cell of a sheet at its place, numbers as numbers.
// scripts/export-truth prints the same figures beside pdftotext's.

#include <velmora_session/conversion.hpp>
#include <velmora_session/markdown.hpp>
#include <velmora_utf/utf.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "fixture.hpp"

using namespace session_test;

namespace {

const fs::path kCorpus = velmora_testing::source_dir() / "tests" / "corpus";

struct EngineDoc {
  explicit EngineDoc(const fs::path& path) {
    const std::string pdf = velmora_testing::read_file(path);
    auto opened = real_engine()->open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
    if (!opened) throw std::runtime_error(opened.error().message());
    handle = *opened;
  }
  ~EngineDoc() { real_engine()->close(handle); }
  velmora_engine::DocHandle handle = 0;
};

using Words = std::vector<std::string>;

bool is_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||       // Latin letters with accents
         (c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x64A) ||  // Hebrew, Arabic
         (c >= 0x3041 && c <= 0x30FF && c != 0x30FB) || (c >= 0x4E00 && c <= 0x9FFF);  // kana, Han
}

// Runs of letters and runs of digits, lower-cased: "exam-ple" stays two words,
// "day.1" gives "day" and "1" (a footnote mark is a word of its own); bullets
// and punctuation are no words.
Words words(std::string_view text) {
  Words out;
  std::u32string word;
  int kind = 0;  // 1 letters, 2 digits
  const auto flush = [&] {
    if (!word.empty()) out.push_back(velmora_utf::to_utf8(word));
    word.clear();
    kind = 0;
  };
  for (char32_t c : velmora_utf::decode_utf8(text)) {
    const int k = c >= U'0' && c <= U'9' ? 2 : is_letter(c) ? 1 : 0;
    if (k != kind) flush();
    if (k == 0) continue;
    kind = k;
    word += c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
  }
  flush();
  return out;
}

// Twice the longest common subsequence over both lengths: 1 for the same words
// in the same order.
double similarity(const Words& a, const Words& b) {
  if (a.empty() && b.empty()) return 1;
  std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (const auto& x : a) {
    for (std::size_t j = 0; j < b.size(); ++j)
      cur[j + 1] = x == b[j] ? prev[j] + 1 : std::max(prev[j + 1], cur[j]);
    std::swap(prev, cur);
  }
  return 2.0 * static_cast<double>(prev.back()) / static_cast<double>(a.size() + b.size());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string join(const Words& w) {
  std::string out;
  for (const auto& x : w) out += (out.empty() ? "" : " ") + x;
  return out;
}

// The text of every paragraph of the DOCX body, a break or tab as a space.
std::string docx_body(const std::vector<std::uint8_t>& bytes, const velmora_testing::TempDir& dir) {
  velmora_testing::write_file(dir / "out.docx", std::string(bytes.begin(), bytes.end()));
  return velmora_testing::run_program(
             {"python3", "-c",
              "import sys,zipfile,xml.etree.ElementTree as E\n"
              "w='{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
              "r=E.fromstring(zipfile.ZipFile(sys.argv[1]).read('word/document.xml'))\n"
              "for p in r.iter(w+'p'):\n"
              "  print(''.join(e.text or '' if e.tag==w+'t' else ' ' if e.tag in (w+'br',w+'tab') else '' "
              "for e in p.iter()))\n",
              (dir / "out.docx").string()})
      .out;
}

struct Truth {
  std::string name;
  std::vector<std::string> lines;  // "^ " lines are running headers and footers
  Words body() const {
    Words out;
    for (const auto& l : lines) {
      if (!l.starts_with("^ ")) std::ranges::copy(words(l), std::back_inserter(out));
    }
    return out;
  }
  Words page_text() const {
    Words out;
    for (const auto& l : lines)
      std::ranges::copy(words(l.starts_with("^ ") ? l.substr(2) : l), std::back_inserter(out));
    return out;
  }
};

std::vector<Truth> text_truths() {
  std::vector<Truth> out;
  for (const auto& e : fs::directory_iterator(kCorpus / "truth")) {
    if (e.path().extension() == ".md") {
      out.push_back({e.path().stem().string(), lines_of(velmora_testing::read_file(e.path()))});
    }
  }
  std::ranges::sort(out, {}, &Truth::name);
  return out;
}

// The words of each truth paragraph (a line of at least `least` words) stand
// together and in order in the export; with `compounds_aside`, not those with
// a hyphenated word, which may be broken at its hyphen at a line's end.
void expect_paragraphs_whole(const Truth& truth, const std::string& markdown, std::size_t least,
                             bool compounds_aside = false) {
  const std::string all = " " + join(words(markdown)) + " ";
  for (const auto& line : truth.lines) {
    const Words w = words(line);
    if (w.size() < least || line.starts_with("^ ")) continue;
    if (compounds_aside && line.find('-') != std::string::npos) continue;
    EXPECT_NE(all.find(" " + join(w) + " "), std::string::npos) << truth.name << ": not read in one run:\n"
                                                                << line;
  }
}

TEST(ExportTruth, WordsHeadingsAndItemsFollowTheSource) {
  ASSERT_TRUE(velmora_testing::installed({"python3", "pdftotext"}));
  const auto truths = text_truths();
  ASSERT_GE(truths.size(), 3u);
  velmora_testing::TempDir dir;
  for (const Truth& truth : truths) {
    SCOPED_TRACE(truth.name);
    const fs::path pdf = kCorpus / (truth.name + ".pdf");
    const EngineDoc doc(pdf);
    const auto markdown = velmora_session::markdown::export_markdown_impl(*real_engine(), doc.handle);
    ASSERT_OK(markdown);
    const auto docx = velmora_session::convert::export_docx(*real_engine(), doc.handle);
    ASSERT_OK(docx);
    const auto text = velmora_session::markdown::page_text_as_plain(*real_engine(), doc.handle);
    ASSERT_OK(text);
    const std::string peer = velmora_testing::run_program({"pdftotext", pdf.string(), "-"}).out;

    const Words body = truth.body(), page = truth.page_text();
    const double peer_score = similarity(page, words(peer));
    const std::map<std::string, double> scores{{"markdown", similarity(body, words(*markdown))},
                                               {"docx", similarity(body, words(docx_body(*docx, dir)))},
                                               {"text", similarity(page, words(*text))}};
    // The plain text keeps the page's lines as pdftotext does: the papers'
    // words hyphenated at a line's end stay cut in two, and so does Japanese,
    // which has no spaces, at every line's end. It keeps the order in which
    // the page writes its text too: the ACM paper writes the foot of its
    // first left column (notes, permission block) before the right column.
    const double text_floor = truth.name == "libreoffice-japanese" ? peer_score
                              : truth.name == "tex-acm-sigconf"    ? 0.85
                              : truth.name.starts_with("tex-ieee") || truth.name.starts_with("tex-article")
                                  ? 0.95
                                  : 0.98;
    for (const auto& [kind, score] : scores) {
      EXPECT_GE(score, kind == "text" ? text_floor : 0.98) << kind;
      EXPECT_GE(score, peer_score) << kind << " below pdftotext";
    }

    // Headings at their levels, list items as items.
    std::vector<std::string> exported;
    for (const auto& l : lines_of(*markdown)) exported.push_back(l);
    for (const auto& line : truth.lines) {
      const auto hashes = line.find_first_not_of('#');
      if (hashes > 0 && hashes != std::string::npos && line[hashes] == ' ') {
        const std::string prefix = std::string(hashes, '#') + " ";
        EXPECT_TRUE(std::ranges::any_of(
            exported, [&](const std::string& e) { return e.starts_with(prefix) && words(e) == words(line); }))
            << "heading " << line;
        continue;
      }
      const bool bullet = line.starts_with("- ");
      const auto dot = line.find(". ");
      const bool numbered = dot != std::string::npos && dot > 0 &&
                            line.substr(0, dot).find_first_not_of("0123456789") == std::string::npos;
      if (!bullet && !numbered) continue;
      EXPECT_TRUE(std::ranges::any_of(exported,
                                      [&](const std::string& e) {
                                        return (bullet ? e.starts_with("- ")
                                                       : e.starts_with(line.substr(0, dot + 2))) &&
                                               words(e) == words(line);
                                      }))
          << "list item " << line;
    }
  }
}

// The article laid out as pdflatex lays one out, a real pdflatex paper whose
// right column starts with a table, an IEEE conference paper and an article
// from pdflatex whose authors stand side by side above the columns, and the Writer page
// with a title over two columns: every paragraph reads in one run, the right column
// after the left, the notes at the foot after both.
TEST(ExportTruth, TwoColumnPaperReadsColumnByColumn) {
  for (const Truth& truth : text_truths()) {
    const bool paper = truth.name == "tex-ieee-conference" || truth.name == "tex-article-twocolumn";
    const bool acm = truth.name == "tex-acm-sigconf";
    if (truth.name != "texlike-article" && truth.name != "libreoffice-columns" && truth.name != "tex-type1" &&
        !paper && !acm) {
      continue;
    }
    SCOPED_TRACE(truth.name);
    const EngineDoc doc(kCorpus / (truth.name + ".pdf"));
    const auto markdown = velmora_session::markdown::export_markdown_impl(*real_engine(), doc.handle);
    ASSERT_OK(markdown);
    // The article breaks "warm-up" at its hyphen, at a line's end: read as
    // one word there, as any hyphen at a line's end before a lower-case
    // letter is, it keeps that paragraph from matching word for word.
    if (truth.name != "tex-article-twocolumn") expect_paragraphs_whole(truth, *markdown, 3, acm);
    const Words all = words(*markdown);
    const auto at = [&](std::string_view phrase) {
      const std::string s = " " + join(all) + " ";
      const auto i = s.find(" " + join(words(phrase)) + " ");
      return i == std::string::npos ? s.size() : i;
    };
    if (paper) {  // the title block across the page, then the left column, the right, the notes
      EXPECT_LT(at("Warm Starts for a Tracing Compiler"), at("Programs written in dynamic languages"));
      EXPECT_LT(at("four megabytes"), at("Dynamic languages such as JavaScript"));
      EXPECT_LT(at("the interpreter takes over"), at("The cache stores each trace"));
      EXPECT_LT(at("Old entries are evicted"), at("1 The first tracing compilers"));
    } else if (acm) {
      // acmart's footnote marks (0.81 of the body's size) stay on their
      // line, so the paragraphs they end read whole; the benchmark table
      // across the top of page 2 is read before the columns below it, and
      // the framed listing keeps its first and last lines.
      EXPECT_LT(at("cent of the total execution time"), at("ACM Reference Format"));
      EXPECT_LT(at("machine code protected by specialisation guards 1 This strategy"), at("2 Background"));
      EXPECT_LT(at("in the generated code 3 4 Evaluation"), at("3 Roughly four fifths"));
      EXPECT_LT(at("achieved and the storage consumed 2"), at("2 Background"));
      EXPECT_LT(at("of recording them afresh"), at("1 Method based compilers"));
      EXPECT_LT(at("Permission to make digital"), at("Table 1 Start up"));
      EXPECT_LT(at("nbody 2277 99 91"), at("3 Design Each trace"));
      EXPECT_LT(at("Listing 1 Installing a cached trace function installTrace cache key"),
                at("return entry compile Listing 1 shows"));
      EXPECT_LT(at("the total start up time in both configurations"), at("3 Roughly four fifths"));
    } else if (truth.name == "texlike-article") {
      EXPECT_LT(at("taken for ordinary paragraphs"), at("4 Discussion"));  // left column's end, right's top
      EXPECT_LT(at("their marks"), at("1 A gutter of twenty points"));     // body before the notes
      EXPECT_LT(at("1 A gutter of twenty points"), at("3 Title pages often have this shape"));
    } else if (truth.name == "tex-type1") {  // pdflatex with a 10-point gutter
      EXPECT_LT(at("twice the water of the Wye"), at("River March April May"));
      EXPECT_LT(at("cubic metres per second"), at("4 Discussion The pattern agrees"));
      // Its last line shares a segment with a left-column line across the
      // narrow gutter, yet stays in its paragraph.
      EXPECT_NE(markdown->find("whether this spring was unusual."), std::string::npos);
    } else {
      EXPECT_LT(at("woven together"), at("The difficulty is that"));
      EXPECT_LT(at("Headings should remain headings at their levels"), at("the left column is read"));
      EXPECT_LT(at("rather than on its own"), at("1 The gap is called the gutter"));
    }
  }
}

// The names of the entries of a DOCX package and its document part.
std::pair<std::string, std::string> docx_parts(const std::vector<std::uint8_t>& bytes,
                                               const velmora_testing::TempDir& dir) {
  velmora_testing::write_file(dir / "parts.docx", std::string(bytes.begin(), bytes.end()));
  const auto names = velmora_testing::run_program(
      {"python3", "-c", "import sys,zipfile\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
       (dir / "parts.docx").string()});
  const auto document = velmora_testing::run_program(
      {"python3", "-c",
       "import sys,zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('word/document.xml')"
       ".decode())",
       (dir / "parts.docx").string()});
  return {names.out, document.out};
}

// Hebrew and Arabic read in the order they are written, their DOCX
// paragraphs marked right to left, and no export turns their brackets round.
TEST(ExportTruth, RightToLeftTextReadsAsWritten) {
  ASSERT_TRUE(velmora_testing::installed({"python3"}));
  velmora_testing::TempDir dir;
  const std::pair<std::string_view, std::string_view> files[] = {{"libreoffice-hebrew", "(ראו טבלה 4)"},
                                                                 {"libreoffice-arabic", "(انظر الجدول 4)"}};
  for (const auto& [name, phrase] : files) {
    SCOPED_TRACE(name);
    const EngineDoc doc(kCorpus / (std::string(name) + ".pdf"));
    const auto markdown = velmora_session::markdown::export_markdown_impl(*real_engine(), doc.handle);
    ASSERT_OK(markdown);
    EXPECT_NE(markdown->find(phrase), std::string::npos) << *markdown;
    const auto text = velmora_session::markdown::page_text_as_plain(*real_engine(), doc.handle);
    ASSERT_OK(text);
    EXPECT_NE(text->find(phrase), std::string::npos) << *text;
    const auto docx = velmora_session::convert::export_docx(*real_engine(), doc.handle);
    ASSERT_OK(docx);
    const auto [names, document] = docx_parts(*docx, dir);
    EXPECT_NE(document.find(std::string(phrase)), std::string::npos);
    EXPECT_NE(document.find("<w:bidi/>"), std::string::npos);
  }
}

// A page that is one scanned picture over its recognised text: the DOCX
// keeps the picture as well as the text.
TEST(ExportTruth, ScannedPageKeepsItsPictureInTheDocx) {
  ASSERT_TRUE(velmora_testing::installed({"python3"}));
  velmora_testing::TempDir dir;
  const EngineDoc doc(kCorpus / "tesseract-scan.pdf");
  const auto docx = velmora_session::convert::export_docx(*real_engine(), doc.handle);
  ASSERT_OK(docx);
  const auto [names, document] = docx_parts(*docx, dir);
  EXPECT_NE(names.find("word/media/"), std::string::npos) << names;
  EXPECT_NE(document.find("<w:drawing>"), std::string::npos);
  EXPECT_NE(document.find("Notice to Residents"), std::string::npos);
}

TEST(ExportTruth, SheetCellsKeepTheirPlacesAndNumbers) {
  ASSERT_TRUE(velmora_testing::installed({"python3"}));
  std::size_t sheets = 0;
  velmora_testing::TempDir dir;
  for (const auto& e : fs::directory_iterator(kCorpus / "truth")) {
    if (e.path().extension() != ".csv") continue;
    ++sheets;
    const std::string name = e.path().stem().string();
    SCOPED_TRACE(name);
    const EngineDoc doc(kCorpus / (name + ".pdf"));
    const auto bytes = velmora_session::convert::export_xlsx(*real_engine(), doc.handle,
                                                             velmora_session::convert::SheetsBy::Tables);
    ASSERT_OK(bytes);
    ASSERT_TRUE(bytes->has_value()) << "no table found";
    velmora_testing::write_file(dir / "out.xlsx", std::string((*bytes)->begin(), (*bytes)->end()));
    // The first sheet's cells against the truth, both as "ref kind value" lines.
    const auto compared = velmora_testing::run_program(
        {"python3", "-c",
         "import csv,sys,zipfile,xml.etree.ElementTree as E\n"
         "z=zipfile.ZipFile(sys.argv[1]);n='{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
         "s=[''.join(t.text or '' for t in i.iter(n+'t')) for i in "
         "E.fromstring(z.read('xl/sharedStrings.xml'))"
         ".iter(n+'si')]\n"
         "got=[]\n"
         "for c in E.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(n+'c'):\n"
         "  v=c.find(n+'v')\n"
         "  if v is None: continue\n"
         "  got.append(c.get('r')+(' text '+s[int(v.text)] if c.get('t')=='s' else ' number "
         "'+repr(float(v.text))))\n"
         "want=[]\n"
         "for r,row in enumerate(csv.reader(open(sys.argv[2],encoding='utf-8'))):\n"
         "  for k,t in enumerate(row):\n"
         "    if t=='': continue\n"
         "    ref=chr(65+k)+str(r+1)\n"
         "    try: want.append(ref+' number '+repr(float(t)))\n"
         "    except ValueError: want.append(ref+' text '+t)\n"
         "print('\\n'.join(got));print('--');print('\\n'.join(want))\n",
         (dir / "out.xlsx").string(), e.path().string()});
    ASSERT_EQ(compared.exit_code, 0) << compared.err;
    const auto split = compared.out.find("--\n");
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(lines_of(compared.out.substr(0, split)), lines_of(compared.out.substr(split + 3)));
  }
  EXPECT_GE(sheets, 1u);
}

}  // namespace
