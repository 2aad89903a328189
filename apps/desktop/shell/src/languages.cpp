#include <velmora_shell/languages.hpp>

#include <algorithm>

namespace velmora_shell {

std::vector<std::string> language_tags(std::span<const std::string> locale_names) {
  std::vector<std::string> tags;
  for (const std::string& name : locale_names) {
    // Each name also comes without its codeset and modifier, so the bare
    // forms alone say everything.
    if (name.empty() || name == "C" || name == "POSIX" || name.find_first_of(".@") != std::string::npos) {
      continue;
    }
    std::string tag = name;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace velmora_shell
