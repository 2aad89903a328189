#pragma once
// The user's interface languages as the page sees them (navigator.languages).

#include <span>
#include <string>
#include <vector>

namespace velmora_shell {

/// Language tags for the web view from the user's locale names, most preferred
/// first, as the C library lists them from LANGUAGE, LC_ALL, LC_MESSAGES and
/// LANG ("de_DE.UTF-8", "de_DE", "de", ..., "C"): "de_DE" becomes "de-DE";
/// names with a codeset or modifier, "C" and "POSIX" are left out, and each
/// tag is kept once. Empty when nothing but the C locale is asked for.
std::vector<std::string> language_tags(std::span<const std::string> locale_names);

}  // namespace velmora_shell
