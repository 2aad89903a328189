/*
 * Builds responses for the custom scheme and decides which addresses belong to the app. Header
 * names and address prefixes go through the same case-blind comparison, iequals.
 * is_allowed_navigation rests on is_app_url, so a change to what counts as the app's origin also
 * changes which pages and blobs may be opened.
 */
#include "velmora_shell/scheme.hpp"

#include <algorithm>

namespace velmora_shell {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds ASCII letters only, so the result does not depend on the locale.
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::optional<std::string_view> SchemeResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

SchemeResponse text_response(unsigned status, std::string_view body,
                             std::vector<std::pair<std::string, std::string>> headers) {
  SchemeResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.body.assign(body.begin(), body.end());
  return response;
}

void add_tile_cors(SchemeResponse& response) {
  // Old values go first so that each header appears once; browsers reject a response with two
  // Access-Control-Allow-Origin values.
  std::erase_if(response.headers, [](const auto& header) {
    return iequals(header.first, "Access-Control-Allow-Origin") ||
           iequals(header.first, "Access-Control-Expose-Headers");
  });
  // The page's fetch is cross-scheme: without these it could read neither the
  // body nor the two size headers.
  response.headers.insert(response.headers.begin(),
                          {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
                           {"Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height"}});
}

bool is_app_url(std::string_view uri) {
  if (!starts_with_icase(uri, kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  // "velmora://localhost.evil/" or "velmora://localhost:8/" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_allowed_navigation(std::string_view uri) {
  if (is_app_url(uri)) return true;
  if (starts_with_icase(uri, "blob:")) return is_app_url(uri.substr(5));
  // Without a '#', find returns npos and min brings it back to the full length. "about:blank#top"
  // passes, while "about:blank?x" keeps its query and is refused.
  auto without_fragment = uri.substr(0, std::min(uri.find('#'), uri.size()));
  return iequals(without_fragment, "about:blank") || iequals(without_fragment, "about:srcdoc");
}

}  // namespace velmora_shell
