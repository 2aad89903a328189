#pragma once
// The two URL schemes of the shell: "velmora" (the app's own page) and "tile"
// (page pixels), and the rules that keep the web view on the app's origin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_shell {

inline constexpr std::string_view kAppScheme = "velmora";
inline constexpr std::string_view kAppOrigin = "velmora://localhost";
inline constexpr std::string_view kStartUrl = "velmora://localhost/";
inline constexpr std::string_view kTileScheme = "tile";

/// One answer to a custom-scheme request.
struct SchemeResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;

  /// The value of the first header named `name` (any case), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

/// A response with a plain-text body and the given headers.
SchemeResponse text_response(unsigned status, std::string_view body,
                             std::vector<std::pair<std::string, std::string>> headers = {});

/// Gives a tile answer the headers that let the app's origin read it,
/// replacing any cross-origin headers it had.
void add_tile_cors(SchemeResponse& response);

/// Whether `uri` is an address of the app's own origin.
bool is_app_url(std::string_view uri);

/// Whether the web view may show `uri` in the window or in a frame: the app's
/// origin, its blob addresses, and the empty documents about:blank and about:srcdoc.
bool is_allowed_navigation(std::string_view uri);

}  // namespace velmora_shell
