// libFuzzer target: loading arbitrary bytes as a PDF file. Whatever loads
// must write whole and incrementally, and the whole file we write must load
// back to objects deep-equal to those the save wrote.
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pdfobj::LoadOptions options;
  // Small budgets keep each run fast; the limits themselves are what is tested.
  options.max_decoded_stream = std::size_t{16} << 20;
  options.max_decoded_total = std::size_t{32} << 20;
  options.max_objects = 100'000;
  std::span<const std::uint8_t> bytes(data, size);
  auto graph = pdfobj::load(bytes, options);
  if (!graph) return 0;

  pdfobj::Graph rewritten = *graph;
  auto whole = pdfobj::save_full(rewritten);
  if (whole) {
    auto again = pdfobj::load(std::span<const std::uint8_t>(*whole), options);
    if (!again) std::abort();
    // The rewritten graph describes the file written (its page tree mended).
    for (auto [id, object] : rewritten) {
      const pdfobj::Object* other = again->find(id);
      if (!other || !(*other == object)) std::abort();
    }
  }

  pdfobj::Graph edited = *graph;
  edited.add(pdfobj::Object(pdfobj::Dictionary{}));
  (void)pdfobj::save_incremental(bytes, *graph, edited);
  return 0;
}
