#pragma once
// What the engine tests share: the one engine of the test process (PDFium is
// bound once per process) and documents opened in it for one test.

#include <velmora_engine/engine_handle.hpp>

#include <string>
#include <string_view>

namespace velmora_engine::testing {

/// The engine of this test process, started on first use from the build's
/// resource folder and kept for the life of the process.
const EngineHandle& engine();

Bytes to_bytes(std::string_view text);

/// A document opened from bytes, closed when the test is done with it.
class OpenPdf {
 public:
  explicit OpenPdf(const std::string& pdf);
  ~OpenPdf();
  OpenPdf(const OpenPdf&) = delete;
  OpenPdf& operator=(const OpenPdf&) = delete;
  DocHandle handle() const { return handle_; }

 private:
  DocHandle handle_ = 0;
};

/// `message()` of a failed result, or "ok" when it succeeded.
template <class T>
std::string error_text(const Result<T>& result) {
  return result ? std::string("ok") : result.error().message();
}

}  // namespace velmora_engine::testing
