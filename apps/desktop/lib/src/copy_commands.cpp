// The copies written beside the open document: the image survey and a
// compressed copy, and a password-protected copy. None changes the open document.

#include <filesystem>
#include <string>

#include <velmora_session/compress.hpp>
#include <velmora_session/encrypt.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

// What every copy request names: the document and where the copy goes.
struct CopyTarget {
  std::uint64_t handle = 0;
  std::string output_path;
};

struct CompressDocumentRequest {
  CopyTarget target;
  velmora_session::compress::CompressPreset preset = velmora_session::compress::CompressPreset::Lossless;
};

// The choices sit beside the handle and the path in the one request object.
struct EncryptDocumentRequest {
  CopyTarget target;
  velmora_session::encrypt::EncryptChoices choices;
};

velmora_json::Result<CopyTarget> read_target(const velmora_json::Json& v, std::string_view record) {
  if (!v.is_object())
    return std::unexpected(velmora_json::detail::type_error(v, fmt::format("struct {}", record)));
  auto handle = velmora_json::read_key<std::uint64_t>(v, "handle");
  if (!handle) return std::unexpected(handle.error());
  auto path = velmora_json::read_key<std::string>(v, "outputPath");
  if (!path) return std::unexpected(path.error());
  return CopyTarget{*handle, std::move(*path)};
}

}  // namespace
}  // namespace velmora_desktop_lib

// Read by hand: an absent preset is "lossless" and the choices have defaults,
// which the shared record rules only allow for optional fields (and those
// would accept null).
template <>
struct velmora_json::Codec<velmora_desktop_lib::CompressDocumentRequest> {
  static Result<velmora_desktop_lib::CompressDocumentRequest> read(const Json& v) {
    auto target = velmora_desktop_lib::read_target(v, "CompressDocumentRequest");
    if (!target) return std::unexpected(target.error());
    velmora_desktop_lib::CompressDocumentRequest out{std::move(*target)};
    if (auto it = v.find("preset"); it != v.end()) {
      auto preset = Codec<velmora_session::compress::CompressPreset>::read(*it);
      if (!preset) return std::unexpected(preset.error());
      out.preset = *preset;
    }
    return out;
  }
};

template <>
struct velmora_json::Codec<velmora_desktop_lib::EncryptDocumentRequest> {
  static Result<velmora_desktop_lib::EncryptDocumentRequest> read(const Json& v) {
    auto target = velmora_desktop_lib::read_target(v, "EncryptDocumentRequest");
    if (!target) return std::unexpected(target.error());
    auto choices = Codec<velmora_session::encrypt::EncryptChoices>::read(v);
    if (!choices) return std::unexpected(choices.error());
    return velmora_desktop_lib::EncryptDocumentRequest{std::move(*target), std::move(*choices)};
  }
};

namespace velmora_desktop_lib {

void register_compress_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::image_survey_cmd>([](AppContext& app, std::uint64_t handle) {
            return session_reply(velmora_session::compress::image_survey_impl(*app.session, handle));
          }),
          row<manifest::compress_document_cmd>([](AppContext& app, const CompressDocumentRequest& request) {
            return session_reply(velmora_session::compress::compress_document_to_path_impl(
                *app.session, request.target.handle, std::filesystem::path(request.target.output_path),
                request.preset));
          }),
      });
}

void register_encrypt_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::encrypt_document_cmd>([](AppContext& app, const EncryptDocumentRequest& request) {
            return session_reply(velmora_session::encrypt::encrypt_document_to_path_impl(
                *app.session, request.target.handle, std::filesystem::path(request.target.output_path),
                request.choices));
          }),
      });
}

}  // namespace velmora_desktop_lib
