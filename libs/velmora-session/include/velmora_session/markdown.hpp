#pragma once
// The text of an open document as Markdown or plain text, read through the
// engine, and whether it has any text at all.

#include <velmora_engine/engine.hpp>
#include <velmora_session/error.hpp>
#include <velmora_session/held_bytes.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora_session::markdown {

/// Markdown of the analysed layout; page text as Markdown when that is blank.
SessionResult<std::string> export_markdown_impl(const velmora_engine::Engine& engine,
                                                velmora_engine::DocHandle handle);
/// Every page's tidied text, pages apart by a form feed and a line feed. The
/// page text here and below is the text on the page: what lies wholly
/// outside a page's media box is left out (Engine::pages_chars_on_page).
SessionResult<std::string> page_text_as_plain(const velmora_engine::Engine& engine,
                                              velmora_engine::DocHandle handle);
/// Takes the text a page at a time; a failure ends the reading with it.
using TextSink = std::function<SessionResult<void>(std::string_view piece)>;
/// page_text_as_plain's text handed to `sink` in pieces, a page's text with
/// its separator each, holding no more than a stretch of pages. The engine keeps
/// what it parsed of every page it read until the document closes; given
/// `bytes`, the bytes the engine's document was opened from, the pages are
/// read through a document of this reading's own, opened anew every 200
/// pages, so a long document is never held parsed whole.
SessionResult<void> each_page_text_as_plain(const velmora_engine::Engine& engine,
                                            velmora_engine::DocHandle handle, const TextSink& sink,
                                            const std::optional<Snapshot>& bytes = {});
/// Every page's text with Markdown hard line breaks, pages apart by "---".
SessionResult<std::string> page_text_as_markdown(const velmora_engine::Engine& engine,
                                                 velmora_engine::DocHandle handle);
/// Whether some page has a character other than white space, controls and
/// U+FEFF, off-page text included: such a page is not one without text.
SessionResult<bool> has_text(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle);

/// Page text with its lines trimmed, blank lines dropped, joined by a line feed.
std::string plain(std::string_view text);
/// The same joined by two spaces and a line feed.
std::string tidy(std::string_view text);

}  // namespace velmora_session::markdown
