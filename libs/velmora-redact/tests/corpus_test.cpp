// Redaction of one word on the first page of files from real producers: the
// word leaves the file, every other word keeps its place, and PDFium draws
// the page outside the area as before.

#include <gtest/gtest.h>

#include <cmath>

#include <velmora_redact/page.hpp>
#include <velmora_testing/testing.hpp>

#include "page_fixture.hpp"

namespace redact_test {
namespace {

using velmora_redact::Rect;
using velmora_testing::TempDir;

// A word of the page that occurs once and has another word on its left and
// right margins' side: the middle of the list's longer words.
const Word* pick_word(const std::vector<Word>& words) {
  std::vector<const Word*> candidates;
  for (const Word& w : words) {
    if (w.text.size() < 5) continue;
    const auto same =
        std::count_if(words.begin(), words.end(), [&](const Word& o) { return o.text == w.text; });
    if (same == 1) candidates.push_back(&w);
  }
  return candidates.empty() ? nullptr : candidates[candidates.size() / 2];
}

bool near_area(const Word& w, const Rect& area_from_top, double margin) {
  return w.x_min < area_from_top.x1 + margin && area_from_top.x0 - margin < w.x_max &&
         w.y_min < area_from_top.y1 + margin && area_from_top.y0 - margin < w.y_max;
}

struct Producer {
  const char* file;
};

class RedactCorpus : public ::testing::TestWithParam<Producer> {};

TEST_P(RedactCorpus, AWordLeavesAndTheRestStays) {
  const std::string pdf =
      velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus" / GetParam().file);
  TempDir dir;
  const auto before = words(dir, pdf);
  const Word* target = pick_word(before);
  ASSERT_TRUE(target) << "no word to redact";
  SCOPED_TRACE("redacting " + target->text);
  Document doc = load(pdf);
  auto box = doc.page_visible_box(0);
  ASSERT_TRUE(box);
  // The middle band of the word's box: the glyph boxes of the lines above
  // and below reach into the box that pdftotext gives.
  const double band = 0.25 * (target->y_max - target->y_min);
  const Rect from_top{target->x_min + 0.5, target->y_min + band, target->x_max - 0.5, target->y_max - band};
  // Where something may change: the area.
  const Rect changes = from_top;
  const Rect area{box->x0 + from_top.x0, box->y1 - from_top.y1, box->x0 + from_top.x1, box->y1 - from_top.y0};
  redact(doc, 0, area);
  const std::string out = save(doc);
  EXPECT_TRUE(readable(dir, out));
  const auto after = words(dir, out);
  for (const Word& w : after) EXPECT_NE(w.text, target->text) << "still there: " << target->text;
  // Every word away from the area is still there, where it was.
  for (const Word& w : before) {
    if (near_area(w, changes, 1)) continue;
    const bool kept = std::any_of(after.begin(), after.end(), [&](const Word& a) {
      return a.text == w.text && std::fabs(a.x_min - w.x_min) < 0.05 && std::fabs(a.y_min - w.y_min) < 0.05;
    });
    EXPECT_TRUE(kept) << "moved or lost: " << w.text;
  }

  // Drawn without the box, the page is what it was everywhere but near the area.
  strip_fill_box(doc, 0);
  const std::string unboxed = save(doc);
  const Render old_page = render(pdf, 0, 600);
  const Render new_page = render(unboxed, 0, 600);
  ASSERT_EQ(old_page.width, new_page.width);
  ASSERT_EQ(old_page.height, new_page.height);
  const double scale = old_page.width / (box->x1 - box->x0);
  std::size_t changed = 0, changed_away = 0;
  for (std::uint32_t y = 0; y < old_page.height; ++y) {
    for (std::uint32_t x = 0; x < old_page.width; ++x) {
      const std::size_t i = (std::size_t{y} * old_page.width + x) * 4;
      if (std::equal(&old_page.rgba[i], &old_page.rgba[i] + 3, &new_page.rgba[i])) continue;
      ++changed;
      const double px = x / scale, py = y / scale;
      const double reach = 0.6 * (target->y_max - target->y_min) + 2;  // glyphs overhanging the area
      if (px < changes.x0 - reach || px > changes.x1 + reach || py < changes.y0 - reach ||
          py > changes.y1 + reach)
        if (++changed_away < 5) ADD_FAILURE() << "changed at " << px << ", " << py;
    }
  }
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(changed_away, 0u);
}

INSTANTIATE_TEST_SUITE_P(Producers, RedactCorpus,
                         ::testing::Values(Producer{"libreoffice-writer.pdf"},
                                           Producer{"libreoffice-calc.pdf"}, Producer{"tex-twocolumn.pdf"},
                                           Producer{"chromium-print.pdf"}, Producer{"cairo.pdf"},
                                           Producer{"ghostscript-ps2pdf.pdf"},
                                           Producer{"ghostscript-standard-faces.pdf"},
                                           Producer{"libreoffice-tight-lines.pdf"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace redact_test
