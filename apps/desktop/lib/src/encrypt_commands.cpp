// Password-protected copies of the open document.

#include <filesystem>
#include <string>

#include <velmora_session/encrypt.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

// The choices sit beside the handle and the path in the one request object.
struct EncryptDocumentRequest {
  std::uint64_t handle = 0;
  std::string output_path;
  velmora_session::encrypt::EncryptChoices choices;
};

}  // namespace
}  // namespace velmora_desktop_lib

// Specialised between the two namespace blocks because a specialisation cannot be declared inside
// an unrelated namespace, and ahead of the handler below, which needs it to read its argument.
template <>
struct velmora_json::Codec<velmora_desktop_lib::EncryptDocumentRequest> {
  // Stops at the first part that cannot be read, in the order handle, path, choices: a request
  // lacking both handle and path reports the handle.
  static Result<velmora_desktop_lib::EncryptDocumentRequest> read(const Json& v) {
    if (!v.is_object()) return std::unexpected(detail::type_error(v, "struct EncryptDocumentRequest"));
    velmora_desktop_lib::EncryptDocumentRequest out;
    auto handle = read_key<std::uint64_t>(v, "handle");
    if (!handle) return std::unexpected(handle.error());
    out.handle = *handle;
    auto path = read_key<std::string>(v, "outputPath");
    if (!path) return std::unexpected(path.error());
    out.output_path = std::move(*path);
    // Reads the whole object again, not a nested key, so the choices' codec also meets "handle"
    // and "outputPath".
    auto choices = Codec<velmora_session::encrypt::EncryptChoices>::read(v);
    if (!choices) return std::unexpected(choices.error());
    out.choices = std::move(*choices);
    return out;
  }
};

namespace velmora_desktop_lib {

void register_encrypt_commands(Dispatcher& dispatcher) {
  dispatcher.add("encrypt_document_cmd", [](AppContext& app, const Json& args) -> Reply {
    // The handler ends here with an error when the request cannot be read, so the uses of
    // request-> below need no check.
    VELMORA_ARG(request, EncryptDocumentRequest, "encrypt_document_cmd", "request");
    return session_reply(velmora_session::encrypt::encrypt_document_to_path_impl(
        *app.session, request->handle, std::filesystem::path(request->output_path), request->choices));
  });
}

}  // namespace velmora_desktop_lib
