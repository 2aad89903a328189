/*
 * Lets tests run sessions on real PDFium and real files while making chosen calls fail. Both
 * wrappers work alike: an override looks at its flag, returns a forced error if it is set, and
 * otherwise forwards to the real object. A flag stays in force until the test clears it, so a test
 * can open a document normally, set the flag, watch the failure and then go on with the same
 * session. Flags belong to one wrapper, but the engine behind them is shared by the whole process.
 */
#pragma once
// Shared pieces of the session tests: the one real engine of the test process,
// an engine that wraps it and fails on demand (a real reopen failure cannot be
// forced), and a working-copy store that fails on demand.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/session.hpp>
#include <velmora_testing/testing.hpp>

namespace velmora_session {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SessionError. Failed comparisons then print the kind with the message.
inline void PrintTo(const SessionError& e, std::ostream* os) {
  // Indexed by the numeric value of the kind, so the names must follow the order of the enum. A
  // kind past the sixth would read beyond the array.
  static constexpr const char* kNames[] = {"Engine", "Doc",           "PasswordRequired",
                                           "Annot",  "UnknownHandle", "Io"};
  *os << kNames[static_cast<int>(e.kind())] << "(" << e.message() << ")";
}
}  // namespace velmora_session

namespace session_test {

/// PDFium can be bound once per process, so every test shares one engine thread.
inline std::shared_ptr<velmora_engine::EngineHandle> real_engine() {
  // A static of an inline function is one object across all test sources, and its initialisation
  // is thread-safe. If the lambda throws, it stays uninitialised and the next call tries to spawn
  // again.
  static std::shared_ptr<velmora_engine::EngineHandle> engine = [] {
    auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) throw std::runtime_error("engine did not start: " + spawned.error().message());
    return std::make_shared<velmora_engine::EngineHandle>(std::move(*spawned));
  }();
  return engine;
}

/// The real engine, with `open_bytes` and `open_shared` failing while
/// `fail_open_bytes` is set and `before_open_bytes` run first (to change the
/// session in the middle of a reopen).
class FlakyEngine final : public velmora_engine::Engine {
 public:
  using Bytes = velmora_engine::Bytes;
  using DocHandle = velmora_engine::DocHandle;
  template <class T>
  using Result = velmora_engine::Result<T>;

  // Read by const overrides. Being atomic, it may be switched while another thread is calling the
  // engine.
  std::atomic<bool> fail_open_bytes{false};
  /// While set, `page_char_boxes` fails.
  std::atomic<bool> fail_page_char_boxes{false};
  // Not atomic, so set it before calls that may come from another thread. A hook that itself opens
  // bytes through this engine runs again from within, unless it guards against that.
  std::function<void()> before_open_bytes;

  // Opening by path ignores the flags, so a file can still be opened while reopening from memory
  // fails.
  Result<DocHandle> open(const std::filesystem::path& path) const override { return real_->open(path); }
  void close(DocHandle h) const override { real_->close(h); }
  Result<std::uint32_t> page_count(DocHandle h) const override { return real_->page_count(h); }
  Result<velmora_engine::RenderedTile> render_page(DocHandle h, std::uint32_t p,
                                                   std::uint32_t w) const override {
    return real_->render_page(h, p, w);
  }
  Result<velmora_engine::RenderedTile> render_page_once(DocHandle h, std::uint32_t p,
                                                        std::uint32_t w) const override {
    return real_->render_page_once(h, p, w);
  }
  Result<std::vector<velmora_engine::CharBox>> page_char_boxes(DocHandle h, std::uint32_t p) const override {
    // Only the boxes fail. page_chars and page_content still answer for the same page.
    if (fail_page_char_boxes)
      return std::unexpected(velmora_engine::EngineError::render_failed("forced failure"));
    return real_->page_char_boxes(h, p);
  }
  Result<std::vector<char32_t>> page_chars(DocHandle h, std::uint32_t p) const override {
    return real_->page_chars(h, p);
  }
  Result<std::vector<std::vector<char32_t>>> pages_chars_on_page(
      DocHandle h, velmora_engine::PageRange pages) const override {
    return real_->pages_chars_on_page(h, pages);
  }
  Result<void> scan_pages(DocHandle h, velmora_engine::PageRange pages,
                          const velmora_engine::ScanFinders& finders,
                          const velmora_engine::TakeScannedPage& take) const override {
    return real_->scan_pages(h, pages, finders, take);
  }
  Result<std::vector<velmora_engine::PageSize>> page_sizes(DocHandle h) const override {
    return real_->page_sizes(h);
  }
  // A virtual call takes its default argument from the static type, so this one serves calls made
  // on FlakyEngine itself.
  Result<std::vector<velmora_engine::SearchHit>> search_document(
      DocHandle h, std::string_view q, bool mc, bool ww, std::size_t max,
      velmora_engine::PageRange pages = {}) const override {
    return real_->search_document(h, q, mc, ww, max, pages);
  }
  Result<velmora_engine::PageContent> page_content(DocHandle h, std::uint32_t p) const override {
    return real_->page_content(h, p);
  }
  Result<DocHandle> open_bytes(Bytes bytes) const override {
    // The hook comes before the flag is read, so it can set or clear fail_open_bytes for this very
    // call.
    if (before_open_bytes) before_open_bytes();
    if (fail_open_bytes) return std::unexpected(velmora_engine::EngineError::open_failed("forced failure"));
    return real_->open_bytes(std::move(bytes));
  }
  Result<DocHandle> open_shared(std::shared_ptr<const void> owner,
                                std::span<const std::uint8_t> bytes) const override {
    if (before_open_bytes) before_open_bytes();
    // On a forced failure the engine never sees `owner`, and this call's hold on the bytes ends on
    // return.
    if (fail_open_bytes) return std::unexpected(velmora_engine::EngineError::open_failed("forced failure"));
    return real_->open_shared(std::move(owner), bytes);
  }
  // Opening with a password runs neither the hook nor the flag check.
  Result<DocHandle> open_bytes_with_password(Bytes bytes, std::string_view password) const override {
    return real_->open_bytes_with_password(std::move(bytes), password);
  }
  Result<Bytes> save_to_bytes(DocHandle h) const override { return real_->save_to_bytes(h); }
  Result<std::vector<velmora_engine::FormField>> list_form_fields(DocHandle h) const override {
    return real_->list_form_fields(h);
  }
  Result<void> fill_form_fields(DocHandle h, std::map<std::string, std::string> values) const override {
    return real_->fill_form_fields(h, std::move(values));
  }

 private:
  // Constructing the first wrapper may start the engine. Destroying one does not stop it, because
  // the static in real_engine keeps its own reference.
  std::shared_ptr<velmora_engine::EngineHandle> real_ = real_engine();
};

/// The file-system store, with reads or writes (whole or of the end) failing while asked to.
class FlakyStore final : public velmora_session::WorkingStore {
 public:
  std::atomic<bool> fail_read{false};
  std::atomic<bool> fail_write{false};

  velmora_session::SessionResult<velmora_session::Bytes> read(const std::filesystem::path& path) override {
    if (fail_read) return std::unexpected(velmora_session::SessionError::io("forced read failure"));
    return real_.read(path);
  }
  velmora_session::SessionResult<void> write(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes) override {
    // Returns before the file is touched, so a forced failure leaves the earlier content whole and
    // does not imitate a half-finished write.
    if (fail_write) return std::unexpected(velmora_session::SessionError::io("forced write failure"));
    return real_.write(path, bytes);
  }
  // Has no result to carry an error, so it is forwarded even while writes fail.
  void remove(const std::filesystem::path& path) override { real_.remove(path); }
  velmora_session::SessionResult<void> write_tail(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::size_t current_size) override {
    // Shares the flag with write, so a test need not know whether a commit rewrites the file or
    // only its end.
    if (fail_write) return std::unexpected(velmora_session::SessionError::io("forced write failure"));
    return real_.write_tail(path, bytes, current_size);
  }

 private:
  velmora_session::FsWorkingStore real_;
};

// Copies byte for byte, zero bytes included, so binary PDF data can be compared as a string.
inline std::string as_text(const velmora_session::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace session_test
