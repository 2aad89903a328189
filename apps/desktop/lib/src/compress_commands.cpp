// The image survey and compressed copies of the open document.

#include <filesystem>
#include <string>

#include <velmora_session/compress.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

// The initial values matter only where the reader below leaves a field alone: the preset may be
// absent from the request, while a missing handle or path is an error.
struct CompressDocumentRequest {
  std::uint64_t handle = 0;
  std::string output_path;
  velmora_session::compress::CompressPreset preset = velmora_session::compress::CompressPreset::Lossless;
};

}  // namespace
}  // namespace velmora_desktop_lib

// Read by hand: an absent preset is "lossless", which the shared record rules
// only allow for optional fields (and those would accept null).
template <>
struct velmora_json::Codec<velmora_desktop_lib::CompressDocumentRequest> {
  // Keys are read in a fixed order and the first failure is returned, so a request with several
  // bad keys reports only one of them.
  static Result<velmora_desktop_lib::CompressDocumentRequest> read(const Json& v) {
    // Checked first because the key lookups below expect an object; the error names the record the
    // caller should have sent.
    if (!v.is_object()) return std::unexpected(detail::type_error(v, "struct CompressDocumentRequest"));
    velmora_desktop_lib::CompressDocumentRequest out;
    auto handle = read_key<std::uint64_t>(v, "handle");
    if (!handle) return std::unexpected(handle.error());
    out.handle = *handle;
    auto path = read_key<std::string>(v, "outputPath");
    if (!path) return std::unexpected(path.error());
    out.output_path = std::move(*path);
    // An absent key leaves Lossless in place. A key that is present goes to the preset's own codec
    // even when it is null, so null is not taken as absent.
    if (auto it = v.find("preset"); it != v.end()) {
      auto preset = Codec<velmora_session::compress::CompressPreset>::read(*it);
      if (!preset) return std::unexpected(preset.error());
      out.preset = *preset;
    }
    return out;
  }
};

namespace velmora_desktop_lib {

void register_compress_commands(Dispatcher& dispatcher) {
  dispatcher.add("image_survey_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(handle, std::uint64_t, "image_survey_cmd", "handle");
    return session_reply(velmora_session::compress::image_survey_impl(*app.session, *handle));
  });
  // The path arrives as a string and becomes a filesystem path only here, at the session call.
  dispatcher.add("compress_document_cmd", [](AppContext& app, const Json& args) -> Reply {
    VELMORA_ARG(request, CompressDocumentRequest, "compress_document_cmd", "request");
    return session_reply(velmora_session::compress::compress_document_to_path_impl(
        *app.session, request->handle, std::filesystem::path(request->output_path), request->preset));
  });
}

}  // namespace velmora_desktop_lib
