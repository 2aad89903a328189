// search_document_cmd: the engine's matches, capped and reshaped for the page.
// The page may ask for a stretch of pages at a time (firstPage, pageCount) and
// for fewer hits (maxHits), so that a long document's answers come as its
// pages are searched rather than all at the end.

#include <algorithm>
#include <optional>

#include <velmora_engine/engine.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

// Serves both as the default when the page names no limit and as the ceiling when it names a
// higher one.
constexpr std::size_t kMaxSearchHits = 500;

// What the page sends. The optional fields tell "not given" apart from zero: a missing first_page
// starts at page 0, and a missing page_count leaves the engine's own default range length.
struct SearchRequest {
  std::uint64_t handle = 0;
  std::string query;
  bool match_case = false;
  bool whole_word = false;
  std::optional<std::uint32_t> first_page;
  std::optional<std::uint32_t> page_count;
  std::optional<std::uint32_t> max_hits;
};

// One match as the page receives it. The order of the fields matters, because
// register_search_commands fills them by position.
struct SearchHitDto {
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;
  std::vector<std::array<float, 4>> quads;
  std::string context_before;
  std::string context_match;
  std::string context_after;
};

struct SearchResultsDto {
  std::vector<SearchHitDto> hits;
  // Set when the number of hits reaches the limit, so it also holds when there are exactly that
  // many matches: with a limit of 10, ten hits set it and nine do not.
  bool truncated = false;
};

}  // namespace
}  // namespace velmora_desktop_lib

using velmora_desktop_lib::SearchHitDto;
using velmora_desktop_lib::SearchRequest;
using velmora_desktop_lib::SearchResultsDto;
// Ties the camelCase keys of the JSON to the members. A key changed here changes what the page
// must send or read, while a member can be renamed freely as long as its pointer follows.
VELMORA_JSON_RECORD(SearchRequest, "SearchRequest", velmora_json::field("handle", &SearchRequest::handle),
                    velmora_json::field("query", &SearchRequest::query),
                    velmora_json::field("matchCase", &SearchRequest::match_case),
                    velmora_json::field("wholeWord", &SearchRequest::whole_word),
                    velmora_json::field("firstPage", &SearchRequest::first_page),
                    velmora_json::field("pageCount", &SearchRequest::page_count),
                    velmora_json::field("maxHits", &SearchRequest::max_hits))
VELMORA_JSON_RECORD(SearchHitDto, "SearchHitDto", velmora_json::field("pageIndex", &SearchHitDto::page_index),
                    velmora_json::field("charStart", &SearchHitDto::char_start),
                    velmora_json::field("charEnd", &SearchHitDto::char_end),
                    velmora_json::field("quads", &SearchHitDto::quads),
                    velmora_json::field("contextBefore", &SearchHitDto::context_before),
                    velmora_json::field("contextMatch", &SearchHitDto::context_match),
                    velmora_json::field("contextAfter", &SearchHitDto::context_after))
VELMORA_JSON_RECORD(SearchResultsDto, "SearchResultsDto",
                    velmora_json::field("hits", &SearchResultsDto::hits),
                    velmora_json::field("truncated", &SearchResultsDto::truncated))

namespace velmora_desktop_lib {

// Adds the one search command: it bounds the request, runs the engine's search, and moves the hits
// into the page's form. The handler keeps nothing between calls, so a page that searches in
// stretches has to name each stretch itself.
void register_search_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::search_document_cmd>([](AppContext& app, const SearchRequest& request) -> Reply {
            // Held between 1 and 500: a request for 0 becomes 1, 2000 becomes 500, and none at all
            // gives 500.
            const std::size_t max_hits =
                std::clamp<std::size_t>(request.max_hits.value_or(kMaxSearchHits), 1, kMaxSearchHits);
            velmora_engine::PageRange pages;
            pages.first = request.first_page.value_or(0);
            if (request.page_count) pages.count = *request.page_count;
            auto hits = app.session->engine().search_document(
                request.handle, request.query, request.match_case, request.whole_word, max_hits, pages);
            // An engine failure goes back as a command error in JSON, not as an empty list of
            // hits.
            if (!hits) return std::unexpected(CommandError::engine(hits.error().message()).to_json());
            SearchResultsDto results;
            results.truncated = hits->size() >= max_hits;
            results.hits.reserve(hits->size());
            for (velmora_engine::SearchHit& hit : *hits) {
              // Filled by position: the three leading numbers share a type, so swapping two of
              // them would still compile. The quads and strings are moved, which is fine as the
              // engine's list is not read again.
              results.hits.push_back({hit.page_index, hit.char_start, hit.char_end, std::move(hit.quads),
                                      std::move(hit.context_before), std::move(hit.context_match),
                                      std::move(hit.context_after)});
            }
            return velmora_json::to_json(results);
          }),
      });
}

}  // namespace velmora_desktop_lib
