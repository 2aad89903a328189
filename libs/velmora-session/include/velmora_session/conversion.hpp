#pragma once
// Conversions of an open document, read through the engine.

#include <velmora_convert/layout.hpp>
#include <velmora_engine/engine.hpp>
#include <velmora_session/error.hpp>

namespace velmora_session::convert {

/// The analysed layout of every page. Each page is read (its pictures
/// encoded) as soon as the engine gives it, so only one page's decoded
/// pictures are held at a time. The engine's first error is returned.
SessionResult<velmora_convert::layout::Document> layout_of(const velmora_engine::Engine& engine,
                                                           velmora_engine::DocHandle handle);

}  // namespace velmora_session::convert
