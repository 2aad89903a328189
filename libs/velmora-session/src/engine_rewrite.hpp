#pragma once
// When the engine is given the model's rewrite of a file instead of its bytes.

#include <pdfobj/graph.hpp>

namespace velmora_session::detail {

/// Whether the engine should read a full rewrite of what the model's reader
/// found rather than the file's own bytes: the file had to be rebuilt, or its
/// cross-reference sections declare far more entries than it has objects.
bool engine_reads_rewrite(const pdfobj::Graph& graph);

}  // namespace velmora_session::detail
