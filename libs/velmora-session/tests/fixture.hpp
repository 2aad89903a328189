#pragma once
// A session over the real engine whose working copies go to a folder of the
// test's own, so a test can see exactly what the session left there.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

#define ASSERT_OK(result) ASSERT_TRUE(result) << (result).error().message()
#define EXPECT_OK(result) EXPECT_TRUE(result) << (result).error().message()

namespace session_test {

namespace fs = std::filesystem;
using velmora_session::Handle;
using velmora_session::OpenedDocumentInfo;
using velmora_session::SessionError;

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("XDG_RUNTIME_DIR")) old_runtime_dir_ = old;
    ::setenv("XDG_RUNTIME_DIR", temp_folder.path().c_str(), 1);
    auto owned_store = std::make_unique<FlakyStore>();
    store = owned_store.get();
    state = std::make_unique<velmora_session::SessionState>(engine, std::move(owned_store));
  }
  void TearDown() override {
    state.reset();
    if (old_runtime_dir_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_dir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  fs::path user_file(const std::string& name, std::string_view content) {
    fs::path path = user_files / name;
    velmora_testing::write_file(path, content);
    return path;
  }

  /// The session's working-copy folder.
  fs::path working_folder() const { return temp_folder / "velmora"; }

  /// The names of the files in the session's working-copy folder, but for this process's lock.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(working_folder(), ec)) {
      if (!e.path().extension().native().ends_with(".lock")) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path working_path(Handle handle) {
    auto docs = state->docs.lock();
    auto it = docs->find(handle);
    return it == docs->end() ? fs::path() : it->second.working_path;
  }

  std::string working_bytes(Handle handle) { return velmora_testing::read_file(working_path(handle)); }

  /// A page's text as PDFium extracts it, characters past ASCII as "?".
  std::string engine_text(Handle handle, std::uint32_t page = 0) {
    auto chars = engine->page_chars(handle, page);
    EXPECT_TRUE(chars) << chars.error().message();
    std::string text;
    for (char32_t c : chars.value_or(std::vector<char32_t>{})) text += c < 128 ? static_cast<char>(c) : '?';
    return text;
  }

  /// The answer record for a handle as the session sees it now.
  OpenedDocumentInfo info(Handle handle) {
    auto answer = velmora_session::opened_document(*state, working_path(handle), handle);
    EXPECT_TRUE(answer) << answer.error().message();
    return answer.value_or(OpenedDocumentInfo{});
  }

  velmora_session::SessionResult<OpenedDocumentInfo> rotate(Handle handle, std::uint32_t page,
                                                            int degrees = 90) {
    return velmora_session::pages::rotate_pages_impl(*state, handle, {page}, degrees);
  }

  /// Page sizes of a file as the engine reads it (width and height swap with a quarter turn).
  std::vector<std::pair<float, float>> file_page_sizes(const fs::path& path) {
    auto handle = engine->open(path);
    EXPECT_TRUE(handle) << handle.error().message();
    if (!handle) return {};
    auto sizes = engine->page_sizes(*handle);
    engine->close(*handle);
    std::vector<std::pair<float, float>> out;
    for (const auto& s : sizes.value()) out.emplace_back(s.width, s.height);
    return out;
  }

  velmora_testing::TempDir user_files;
  velmora_testing::TempDir temp_folder;
  std::shared_ptr<FlakyEngine> engine = std::make_shared<FlakyEngine>();
  FlakyStore* store = nullptr;
  std::unique_ptr<velmora_session::SessionState> state;

 private:
  std::optional<std::string> old_runtime_dir_;
};

inline std::size_t count_of(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string_view::npos; pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

// An AES-256 (revision 6) file made by qpdf, an independent producer, with the
// user password "userpw" and the owner password "ownerpw".
inline std::optional<std::string> aes256_pdf(const fs::path& folder, const std::string& plain) {
  velmora_testing::write_file(folder / "plain-source.pdf", plain);
  auto made =
      velmora_testing::run_program({"qpdf", "--encrypt", "userpw", "ownerpw", "256", "--",
                                    (folder / "plain-source.pdf").string(), (folder / "aes.pdf").string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  if (made.exit_code != 0) return std::nullopt;
  return velmora_testing::read_file(folder / "aes.pdf");
}

inline bool qpdf_opens(const fs::path& file, const std::string& password) {
  auto r = velmora_testing::run_program({"qpdf", "--password=" + password, "--check", file.string()});
  return r.exit_code == 0;
}

using Size = std::pair<float, float>;
inline const Size kLetter{612.0f, 792.0f};
inline const Size kLetterTurned{792.0f, 612.0f};

}  // namespace session_test
