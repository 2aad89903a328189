#pragma once
// The text of an open document as Markdown or plain text, read through the
// engine, and whether it has any text at all.

#include <velmora_engine/engine.hpp>
#include <velmora_session/error.hpp>

#include <string>
#include <string_view>

namespace velmora_session::markdown {

/// Markdown of the analysed layout; page text as Markdown when that is blank.
SessionResult<std::string> export_markdown_impl(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle);
/// Every page's tidied text, pages apart by a form feed and a line feed.
SessionResult<std::string> page_text_as_plain(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle);
/// Every page's text with Markdown hard line breaks, pages apart by "---".
SessionResult<std::string> page_text_as_markdown(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle);
/// Whether some page has a character other than white space, controls and U+FEFF.
SessionResult<bool> has_text(const velmora_engine::Engine& engine, velmora_engine::DocHandle handle);

/// Page text with its lines trimmed, blank lines dropped, joined by a line feed.
std::string plain(std::string_view text);
/// The same joined by two spaces and a line feed.
std::string tidy(std::string_view text);

}  // namespace velmora_session::markdown
