/*
 * Gives a command error its JSON form: an object with the kind's name as its single key, or a bare
 * string when the kind carries no data.
 */
#include "velmora_desktop_lib/command_error.hpp"

namespace velmora_desktop_lib {

velmora_json::Json CommandError::to_json() const {
  using velmora_json::Json;
  switch (kind_) {
    case Kind::PasswordRequired:
      return "PasswordRequired";
    // The handle stays a number, so handle 7 gives {"UnknownHandle": 7}.
    case Kind::UnknownHandle: {
      Json out = Json::object();
      out["UnknownHandle"] = handle_;
      return out;
    }
    case Kind::Engine:
      return Json::object({{"Engine", text_}});
    case Kind::Doc:
      return Json::object({{"Doc", text_}});
    case Kind::Annot:
      return Json::object({{"Annot", text_}});
    case Kind::Ocr:
      return Json::object({{"Ocr", text_}});
    case Kind::Io:
      return Json::object({{"Io", text_}});
  }
  return nullptr;
}

}  // namespace velmora_desktop_lib
