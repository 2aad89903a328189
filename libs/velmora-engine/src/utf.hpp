#pragma once
// The engine reaches the shared UTF conversions as `utf::`.

#include <velmora_utf/utf.hpp>

namespace velmora_engine {
namespace utf = velmora_utf;
}
