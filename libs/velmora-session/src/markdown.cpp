/*
 * Turns a document's pages into plain text or Markdown and tells whether it has visible text at
 * all. Page characters come from the engine a stretch at a time, get their brackets turned back
 * and their lines tidied, and go page by page to a sink. The page text functions differ in the
 * line joint and page separator they pass, and in whether the text is gathered or streamed. The
 * Markdown export tries the document's layout first and falls back to page text when that comes
 * out blank.
 */
#include "velmora_session/markdown.hpp"

#include <velmora_convert/bidi.hpp>
#include <velmora_convert/markdown.hpp>
#include <velmora_engine/search.hpp>
#include <velmora_utf/utf.hpp>

#include "velmora_session/conversion.hpp"
#include "velmora_session/convert.hpp"

namespace velmora_session::markdown {
namespace {

// Trims each line, drops the empty ones and puts `joint` between the rest. Every '\r' becomes '\n'
// first, so a CRLF just adds an empty line that is dropped: "a\r\n\r\nb" with the joint "  \n"
// gives "a  \nb".
std::string tidied(std::string_view text, std::string_view joint) {
  std::string unified(text);
  for (char& c : unified) {
    if (c == '\r') c = '\n';
  }
  std::string out;
  std::size_t start = 0;
  while (start <= unified.size()) {
    const auto end = std::min(unified.find('\n', start), unified.size());
    std::string_view line = std::string_view(unified).substr(start, end - start);
    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const std::string trimmed = velmora_convert::markdown::trim(line);
    if (!trimmed.empty()) {
      if (!out.empty()) out += joint;
      out += trimmed;
    }
    start = end + 1;
  }
  return out;
}

// Reads the characters of a document's pages a stretch at a time, through
// the engine's document or, given its bytes, through a short-lived document
// of its own for each stretch; text that lies wholly off a page is not the
// page's text.
class PageReader {
 public:
  // `bytes` may be null, which selects the engine's open document; otherwise it has to outlive the
  // reader.
  PageReader(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle, const Snapshot* bytes)
      : engine_(engine), handle_(handle), bytes_(bytes) {}

  velmora_engine::Result<std::vector<std::vector<char32_t>>> read(velmora_engine::PageRange pages) {
    if (bytes_ == nullptr) return engine_.pages_chars_on_page(handle_, pages);
    auto opened = engine_.open_shared(bytes_->owner(), bytes_->span());
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto read = engine_.pages_chars_on_page(*opened, pages);
    // Closed before the result is looked at, so a failed read does not leave the document open.
    engine_.close(*opened);
    return read;
  }

 private:
  const velmora_engine::Engine& engine_;
  velmora_engine::DocHandle handle_;
  const Snapshot* bytes_;
};

// The engine reads right-to-left text in written order but gives each
// bracket as the page shows it, turned round; each line is given back with
// the brackets as written.
std::string written_brackets(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    const std::u32string line = velmora_utf::decode_utf8(text.substr(start, end - start));
    out += velmora_utf::to_utf8(velmora_convert::bidi::unmirrored(line));
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

SessionResult<void> each_page_text(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle,
                                   std::string_view joint, std::string_view separator, const TextSink& sink,
                                   const Snapshot* bytes = nullptr) {
  const auto count = engine.page_count(handle);
  if (!count) return std::unexpected(to_session_error(count.error()));
  PageReader reader(engine, handle, bytes);
  bool first = true;
  std::string piece;
  // `stretch_from` has to give at least one page, or the loop would not advance.
  for (std::uint32_t page = 0; page < *count;) {
    const velmora_engine::PageRange pages = velmora_engine::stretch_from(page, *count);
    page += pages.count;
    const auto stretch = reader.read(pages);
    if (!stretch) return std::unexpected(to_session_error(stretch.error()));
    for (const std::vector<char32_t>& chars : *stretch) {
      const std::string text = tidied(written_brackets(velmora_engine::text_of(chars)), joint);
      if (text.empty()) continue;
      piece.clear();
      // The separator stands before each page with text except the first, so empty pages leave no
      // trace: pages "A", "" and "B" with "\f\n" reach the sink as "A\n" and "\f\nB\n".
      if (!first) piece += separator;
      first = false;
      piece += text;
      piece += '\n';
      // An error from the sink ends the walk and is handed back unchanged; what the sink took
      // earlier is not undone.
      if (auto taken = sink(piece); !taken) return taken;
    }
  }
  return {};
}

SessionResult<std::string> page_text(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle,
                                     std::string_view joint, std::string_view separator) {
  std::string out;
  auto read =
      each_page_text(engine, handle, joint, separator, [&out](std::string_view piece) -> SessionResult<void> {
        out += piece;
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return out;
}

// Control characters and the byte order mark are ruled out by code point; the rest is left to
// is_blank, the test the Markdown export uses as well.
bool visible(char32_t ch) {
  if (ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F) || ch == 0xFEFF) return false;
  std::string one;
  velmora_utf::append_utf8(one, ch);
  return !velmora_convert::markdown::is_blank(one);
}

}  // namespace

std::string plain(std::string_view text) { return tidied(text, "\n"); }
std::string tidy(std::string_view text) { return tidied(text, "  \n"); }

SessionResult<std::string> page_text_as_plain(const velmora_engine::Engine& engine,
                                              velmora_engine::DocHandle handle) {
  return page_text(engine, handle, "\n", "\f\n");
}

SessionResult<void> each_page_text_as_plain(const velmora_engine::Engine& engine,
                                            velmora_engine::DocHandle handle, const TextSink& sink,
                                            const std::optional<Snapshot>& bytes) {
  return each_page_text(engine, handle, "\n", "\f\n", sink, bytes ? &*bytes : nullptr);
}

SessionResult<std::string> page_text_as_markdown(const velmora_engine::Engine& engine,
                                                 velmora_engine::DocHandle handle) {
  return page_text(engine, handle, "  \n", "\n---\n\n");
}

SessionResult<std::string> export_markdown_impl(const velmora_engine::Engine& engine,
                                                velmora_engine::DocHandle handle) {
  std::string text;
  {
    // The Markdown holds the text alone.
    auto laid = convert::layout_of(engine, handle, convert::LayoutPictures::LeftOut);
    if (!laid) return std::unexpected(laid.error());
    text = velmora_convert::markdown::to_markdown(*laid);
  }
  // A layout without text gives way to the page text. The block above has ended by now, so the
  // layout is no longer held in memory during that read.
  if (!velmora_convert::markdown::is_blank(text)) return text;
  return page_text_as_markdown(engine, handle);
}

SessionResult<bool> has_text(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle) {
  const auto count = engine.page_count(handle);
  if (!count) return std::unexpected(to_session_error(count.error()));
  // Goes page by page and stops at the first visible character, so a document with text on its
  // first page costs a single page read.
  for (std::uint32_t page = 0; page < *count; ++page) {
    const auto chars = engine.page_chars(handle, page);
    if (!chars) return std::unexpected(to_session_error(chars.error()));
    for (char32_t ch : *chars) {
      if (visible(ch)) return true;
    }
  }
  return false;
}

}  // namespace velmora_session::markdown
