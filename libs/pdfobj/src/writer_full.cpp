// Writing a whole graph as a new file with one classic cross-reference table.
#include <fmt/format.h>

#include "loader.hpp"
#include "pdfobj/pages.hpp"
#include "pdfobj/writer.hpp"
#include "serialize.hpp"

namespace pdfobj {

namespace {
constexpr std::uint64_t kMaxXrefOffset = 9'999'999'999ULL;
}

Result<std::vector<std::uint8_t>> save_full(Graph& graph) {
  // A whole file always gets a catalog and every page a viewer would read.
  mend_page_tree(graph);
  std::size_t estimate = 256;
  for (auto [id, object] : graph) estimate += detail::estimate_size(object) + 32;
  estimate += 20 * (graph.size() + 1);

  std::vector<std::uint8_t> out;
  out.reserve(estimate);
  detail::put_text(out, "%PDF-");
  detail::put_text(out, graph.version());
  // A comment with high bytes tells transfer tools the file is binary.
  detail::put_text(out, "\n%\xE2\xE3\xCF\xD3\n");

  // Offsets per object number; one generation per number can be listed.
  std::vector<std::pair<ObjectId, std::uint64_t>> offsets;
  offsets.reserve(graph.size());
  for (auto [id, object] : graph) {
    if (!offsets.empty() && offsets.back().first.num == id.num)
      return std::unexpected(
          Error::write(fmt::format("object number {} is stored under two generations", id.num)));
    offsets.emplace_back(id, out.size());
    if (auto r = detail::put_indirect(out, id, object); !r) return std::unexpected(r.error());
  }
  if (out.size() > kMaxXrefOffset)
    return std::unexpected(Error::write("the file is too large for a cross-reference table"));

  std::uint32_t size = offsets.empty() ? 1 : offsets.back().first.num + 1;
  std::uint64_t xref_at = out.size();
  detail::put_xref_table(out, offsets, 0, true);

  Dictionary trailer;
  for (const auto& [key, value] : graph.trailer()) {
    if (detail::is_xref_only_key(key) || key == "Size") continue;
    trailer.append_new(key, value);
  }
  trailer.append_new("Size", Object(static_cast<Integer>(size)));
  detail::put_text(out, "trailer\n");
  if (auto r = detail::put_dictionary(out, trailer, nullptr); !r) return std::unexpected(r.error());
  detail::put_text(out, "\nstartxref\n");
  detail::put_integer(out, static_cast<std::int64_t>(xref_at));
  detail::put_text(out, "\n%%EOF\n");

  // The graph now describes the file just written: an update on top of it
  // must not claim the size the graph had before (after pruning, say).
  graph.trailer().set("Size", Object(static_cast<Integer>(size)));
  graph.set_highest_number(size - 1);
  graph.set_last_xref_offset(xref_at);
  graph.set_header_offset(0);
  graph.set_repaired(false);
  graph.set_declared_xref_entries(size);
  if (graph.decrypted()) graph.set_encryption(std::nullopt, false);
  return out;
}

}  // namespace pdfobj
