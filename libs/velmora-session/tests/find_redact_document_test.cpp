// What find & redact finds beyond plain page text: filled form fields' values,
// terms written with other but canonically equivalent characters, and copies
// of a term outside every page's content; redacted files are read back by
// PDFium, poppler and qpdf.

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <velmora_session/find_redact.hpp>
#include <velmora_session/forms.hpp>
#include <velmora_utf/utf.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using namespace velmora_session::find_redact;
using velmora_session::forms::FormFieldDto;
using velmora_session::forms::list_form_fields_impl;

namespace {

const std::vector<RedactionCategory> kAllCategories = {RedactionCategory::Email, RedactionCategory::Phone,
                                                       RedactionCategory::Ssn, RedactionCategory::Card,
                                                       RedactionCategory::Iban};

class FindRedactDocumentTest : public SessionFixture {
 protected:
  Handle open(const std::string& pdf) {
    auto opened = open_document_with_password_impl(*state, user_file("doc.pdf", pdf), std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  Handle open_corpus(std::string_view name) {
    return open(velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus" / name));
  }

  // A page's text as PDFium reads it.
  std::string page_text(Handle handle, std::uint32_t page) {
    auto chars = engine->page_chars(handle, page);
    EXPECT_TRUE(chars) << chars.error().message();
    return velmora_utf::to_utf8(chars.value_or(std::vector<char32_t>{}));
  }

  // Every candidate of a scan redacted as one request.
  RedactAreasResultDto redact(Handle handle, const std::vector<RedactionCandidateDto>& candidates) {
    RedactAreasRequest request{handle, {}, std::nullopt};
    for (const auto& c : candidates)
      for (const auto& quad : c.quads) request.areas.push_back({c.page_index, quad});
    auto answer = redact_areas_impl(*state, request);
    EXPECT_TRUE(answer) << answer.error().message();
    return answer.value_or(RedactAreasResultDto{});
  }

  // Whether the saved file of `handle` holds `secret` anywhere: every stream
  // decoded and every string written out by qpdf, the text as poppler reads
  // it, and the pages' text and the fields' values as PDFium reads them.
  std::vector<std::string> where_readable(Handle handle, std::string_view secret) {
    std::vector<std::string> found;
    const auto path = working_path(handle);
    std::string decoded =
        velmora_testing::run_program({"qpdf", "--qdf", "--object-streams=disable", path.string(), "-"}).out;
    std::ranges::transform(decoded, decoded.begin(), [](unsigned char c) { return std::tolower(c); });
    // qpdf writes text strings in UTF-16 as hexadecimal.
    std::string utf16 = "feff";
    for (unsigned char c : secret) utf16 += fmt::format("00{:02x}", c);
    std::string plain(secret);
    std::ranges::transform(plain, plain.begin(), [](unsigned char c) { return std::tolower(c); });
    if (decoded.find(plain) != std::string::npos || decoded.find(utf16) != std::string::npos)
      found.push_back("qpdf");
    if (velmora_testing::pdftotext(path).find(secret) != std::string::npos) found.push_back("pdftotext");
    auto pages = engine->page_count(handle);
    for (std::uint32_t page = 0; pages && page < *pages; ++page) {
      if (page_text(handle, page).find(secret) != std::string::npos) found.push_back("PDFium text");
    }
    auto fields = list_form_fields_impl(*state, handle);
    for (const auto& field : fields.value_or(std::vector<FormFieldDto>{})) {
      if (field.value && field.value->find(secret) != std::string::npos)
        found.push_back("field " + field.name);
    }
    return found;
  }
};

// A filled field's value shows on the page through its widget only: the scan
// with the default categories finds it, boxed by the widget, and redacting
// that box leaves the value nowhere (neither the field nor its appearance),
// while the other fields stay.
TEST_F(FindRedactDocumentTest, AFilledFieldsValueIsFoundAndRedactedWithItsWidget) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  struct Case {
    const char* file;
    const char* secret;
    const char* kept_field;
  };
  const Case cases[] = {
      {"tex-form.pdf", "ann@example.com", "fullname"},
      {"libreoffice-form-email.pdf", "jane.doe@example.com", "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Handle handle = open_corpus(c.file);
    EXPECT_FALSE(where_readable(handle, c.secret).empty());
    auto scan = scan_document_for_redaction(*state, {handle, kAllCategories, {}, {}, {}});
    ASSERT_OK(scan);
    ASSERT_EQ(scan->candidates.size(), 1u);
    const RedactionCandidateDto& found = scan->candidates[0];
    EXPECT_EQ(found.category, RedactionCategory::Email);
    EXPECT_EQ(found.context_match, c.secret);
    ASSERT_EQ(found.quads.size(), 1u);
    // Found as page text, it is not also listed as left outside the page.
    for (const auto& outside : scan->outside_content)
      EXPECT_EQ(outside.text.find(c.secret), std::string::npos) << outside.place;

    const RedactAreasResultDto answer = redact(handle, scan->candidates);
    EXPECT_TRUE(answer.still_readable.empty());
    EXPECT_EQ(where_readable(answer.document.handle, c.secret), std::vector<std::string>{});
    auto fields = list_form_fields_impl(*state, answer.document.handle);
    ASSERT_OK(fields);
    EXPECT_TRUE(std::ranges::any_of(*fields, [&](const FormFieldDto& f) { return f.name == c.kept_field; }));
    auto again = scan_document_for_redaction(*state, {answer.document.handle, kAllCategories, {}, {}, {}});
    ASSERT_OK(again);
    EXPECT_TRUE(again->candidates.empty());
  }
}

// A Helvetica whose code 1 draws the acute accent and reads as the combining
// acute (U+0301), so that "cafe" and code 1 hold "café" decomposed.
std::string decomposed_and_composed_pdf() {
  // Helvetica's widths from code 1 (the acute) to "~".
  std::string widths = "333";
  for (int code = 2; code < 32; ++code) widths += " 0";
  widths +=
      " 278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 "
      "556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 "
      "722 667 611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 "
      "500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584";
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  const std::string resources =
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type "
      "/Encoding /BaseEncoding /WinAnsiEncoding /Differences [1 /acute] >> /FirstChar 1 /LastChar 126 "
      "/Widths [" +
      widths +
      "] /ToUnicode 7 0 R >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
      "/WinAnsiEncoding >> >> >>";
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R " + resources + " >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R " + resources + " >>");
  b.add_stream("", "BT /F1 12 Tf 72 700 Td (Meet at the cafe\\001 tonight) Tj ET");
  b.add_stream("", "BT /F2 12 Tf 72 700 Td (Meet at the caf\\351 tonight) Tj ET");
  b.add_stream("",
               "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Decomposed def "
               "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <0301> "
               "endbfchar 1 beginbfrange <20> <7E> <0020> endbfrange endcmap CMapName currentdict /CMap "
               "defineresource pop end end");
  b.set_root(1);
  return b.build();
}

// "café" typed composed (U+00E9) or decomposed (e and U+0301) finds the word
// written either way, in find & redact and in the find bar, and the match
// takes the accent along: after the redaction no reader finds the word.
TEST_F(FindRedactDocumentTest, CanonicallyEquivalentTextMatchesBothWays) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext"}));
  for (const char* term : {"caf\u00e9", "cafe\u0301", "CAF\u00c9"}) {
    SCOPED_TRACE(term);
    const Handle handle = open(decomposed_and_composed_pdf());
    ASSERT_NE(page_text(handle, 0).find("cafe\u0301"), std::string::npos) << page_text(handle, 0);
    ASSERT_NE(page_text(handle, 1).find("caf\u00e9"), std::string::npos) << page_text(handle, 1);

    auto hits = engine->search_document(handle, term, false, true, 500);
    ASSERT_OK(hits);
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].context_match, "cafe\u0301");
    EXPECT_EQ((*hits)[1].context_match, "caf\u00e9");

    auto scan = scan_document_for_redaction(*state, {handle, {}, std::vector<std::string>{term}, {}, true});
    ASSERT_OK(scan);
    ASSERT_EQ(scan->candidates.size(), 2u);
    EXPECT_EQ(scan->candidates[0].context_match, "cafe\u0301");
    EXPECT_EQ(scan->candidates[0].char_end - scan->candidates[0].char_start, 4u);
    EXPECT_EQ(scan->candidates[1].context_match, "caf\u00e9");

    const RedactAreasResultDto answer = redact(handle, scan->candidates);
    EXPECT_TRUE(answer.still_readable.empty());
    EXPECT_EQ(where_readable(answer.document.handle, "caf"), std::vector<std::string>{});
    const std::string left = velmora_testing::pdftotext(working_path(answer.document.handle));
    EXPECT_EQ(std::ranges::count(left, '\f'), 2) << left;
    for (std::string_view kept : {"Meet at the", "tonight"}) {
      std::size_t n = 0;
      for (auto at = left.find(kept); at != std::string::npos; at = left.find(kept, at + 1)) ++n;
      EXPECT_EQ(n, 2u) << kept << " in " << left;
    }
    close_document_impl(*state, answer.document.handle);
  }
}

// pdflatex with hyperref writes the term in every place outside the page
// content that a redaction of areas leaves; the answer lists each of them.
TEST_F(FindRedactDocumentTest, ScanListsEveryCopyOutsideThePageContent) {
  const Handle handle = open_corpus("tex-outside-content.pdf");
  auto scan = scan_document_for_redaction(
      *state, {handle, kAllCategories, std::vector<std::string>{"halvorsen"}, {}, {}});
  ASSERT_OK(scan);
  EXPECT_TRUE(scan->candidates.empty());
  std::vector<std::string> places;
  for (const auto& found : scan->outside_content) places.push_back(found.place + ": " + found.text);
  EXPECT_EQ(places,
            (std::vector<std::string>{
                "javascript: var page = 'page for Halvorsen';",
                "pageData: Ingrid Halvorsen",
                // A match is shown with 48 characters around it.
                "xmp: ta xmlns:x=\"adobe:ns:meta/\"><dc:creator>Page by Halvorsen</dc:creator></x:xmpmeta>",
                "xmp: a xmlns:x=\"adobe:ns:meta/\"><dc:creator>Photo by Halvorsen</dc:creator></x:xmpmeta>",
                "attachment: Figures checked by Halvorsen.",
                "annotation: Question for Halvorsen",
                "attachment: Ask Halvorsen before sharing.",
                "link: https://example.org/halvorsen/report",
                "action: halvorsen-tools.sh",
                "action: annex-halvorsen.pdf",
                "javascript: var opened = 'opened for Halvorsen';",
                "javascript: var closed = 'closed by Halvorsen';",
                "formField: Write to Halvorsen",
                "destination: halvorsen-notes",
                "javascript: var owner = \"Halvorsen\";",
                "javascript: Halvorsen-ready",
            }));
}

// A page with more operations than the content reader reads cannot be
// redacted: the scan says so before PDFium reads the page (which takes as long
// as the page is large), and so does a redaction of it, naming the limit. The
// next page, the same but smaller, is scanned as usual in another document.
TEST_F(FindRedactDocumentTest, APageOfMoreOperationsThanTheLimitIsRefusedNamingIt) {
  const auto document = [](std::size_t empty_pairs) {
    std::string content = "BT /F1 12 Tf 72 720 Td (Card 4111 1111 1111 1111) Tj ET\n";
    content.reserve(content.size() + 4 * empty_pairs);
    for (std::size_t i = 0; i < empty_pairs; ++i) content += "q Q\n";
    velmora_testing::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int contents = b.add_stream("", content, true);
    const int pages = b.reserve();
    const int page =
        b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                          "/Resources << /Font << /F1 {} 0 R >> >> >>",
                          pages, contents, font));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
    b.set_root(b.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages)));
    return b.build();
  };
  const Handle large = open(document(2'000'000));  // 4,000,005 operations
  auto scan = scan_document_for_redaction(*state, {large, kAllCategories, {}, {}, {}});
  ASSERT_FALSE(scan);
  EXPECT_NE(scan.error().message().find("page 1: content has more than 4000000 operations"),
            std::string::npos)
      << scan.error().message();
  auto redacted = redact_areas_impl(*state, {large, {{0, {60, 700, 300, 740}}}, std::nullopt});
  ASSERT_FALSE(redacted);
  EXPECT_NE(redacted.error().message().find("more than 4000000 operations"), std::string::npos)
      << redacted.error().message();

  const Handle small = open(document(1'999'990));
  auto found = scan_document_for_redaction(*state, {small, kAllCategories, {}, {}, {}});
  ASSERT_OK(found);
  EXPECT_EQ(found->candidates.size(), 1u);
}

}  // namespace
