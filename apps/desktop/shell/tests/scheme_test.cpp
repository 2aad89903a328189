#include <gtest/gtest.h>
#include <velmora_shell/scheme.hpp>

namespace {

TEST(TileCors, LetsOnlyTheAppsOriginReadTheAnswer) {
  velmora_shell::SchemeResponse tile;
  tile.headers = {{"Access-Control-Allow-Origin", "*"},
                  {"Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height"},
                  {"Content-Type", "application/octet-stream"},
                  {"X-Tile-Width", "800"},
                  {"X-Tile-Height", "1035"}};
  // The value is replaced in place, so the other headers keep their order and contents.
  velmora_shell::add_tile_cors(tile);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Access-Control-Allow-Origin", "velmora://localhost"},
      {"Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height"},
      {"Content-Type", "application/octet-stream"},
      {"X-Tile-Width", "800"},
      {"X-Tile-Height", "1035"}};
  EXPECT_EQ(tile.headers, expected);

  // The header is in lower case here. If it were missed, the lookup below, which ignores case,
  // could still meet the old "*".
  auto error = velmora_shell::text_response(400, "malformed tile request path",
                                            {{"access-control-allow-origin", "*"}});
  velmora_shell::add_tile_cors(error);
  ASSERT_EQ(error.headers.size(), 2u);
  EXPECT_EQ(error.header("Access-Control-Allow-Origin"), "velmora://localhost");
  EXPECT_EQ(std::string(error.body.begin(), error.body.end()), "malformed tile request path");
}

TEST(Navigation, StaysOnTheAppsOrigin) {
  struct Case {
    std::string_view uri;
    bool allowed;
  };
  const Case cases[] = {
      {"velmora://localhost/", true},
      {"velmora://localhost", true},
      {"velmora://localhost/editor?tab=2#top", true},
      {"VELMORA://LOCALHOST/", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"about:blank#x", true},
      {"blob:velmora://localhost/5d1c", true},
      {"velmora://localhost.example.com/", false},
      {"velmora://localhost:8080/", false},
      {"velmora://other/", false},
      {"velmora:/localhost/", false},
      {"blob:https://example.com/5d1c", false},
      {"https://example.com/", false},
      {"http://localhost/", false},
      {"tile://localhost/1/0/800", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"about:config", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora_shell::is_allowed_navigation(c.uri), c.allowed) << c.uri;
  // This check is narrower than the navigation rule: "about:blank" may be visited but isn't an app
  // address.
  EXPECT_TRUE(velmora_shell::is_app_url("velmora://localhost/index.html"));
  EXPECT_FALSE(velmora_shell::is_app_url("about:blank"));
}

}  // namespace
