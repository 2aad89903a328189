#pragma once
// The form commands' driver fixture: a document opened from bytes and
// followed under each new handle, the fields listed by name, saved copies
// and flattening.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace velmora_drive_test {

class FormsDriveFixture : public DriveFixture {
 protected:
  // Runs a command that answers the document under a new handle, and follows it.
  Json commit(DriveProcess& drive, std::string_view name, Json request) {
    request["handle"] = handle;
    Json a = send(drive, name, {{"request", request}});
    if (a.contains("ok")) handle = a["ok"]["handle"].get<std::uint64_t>();
    return a;
  }
  void open(DriveProcess& drive, const std::string& pdf) {
    auto path = dir / "form.pdf";
    velmora_testing::write_file(path, pdf);
    Json a = send(drive, "open_document", {{"path", path.string()}});
    ASSERT_TRUE(a.contains("ok")) << a;
    handle = a["ok"]["handle"].get<std::uint64_t>();
  }
  // The listing by field name: the first widget's value, or for a radio group the checked state's.
  std::map<std::string, Json> values(DriveProcess& drive) {
    Json a = send(drive, "list_form_fields_cmd", {{"handle", handle}});
    EXPECT_TRUE(a.contains("ok")) << a;
    std::map<std::string, Json> out;
    for (const Json& f : a.value("ok", Json::array())) {
      if (f["kind"] == "radioButton") {
        if (f["isChecked"] == true) out[f["name"].get<std::string>()] = f["value"];
      } else if (f["kind"] == "checkbox") {
        out[f["name"].get<std::string>()] = f["isChecked"];
      } else {
        out.emplace(f["name"].get<std::string>(), f["value"]);
      }
    }
    return out;
  }
  std::filesystem::path save_as(DriveProcess& drive, std::string_view name) {
    auto out = dir / name;
    Json a = send(drive, "save_document_as", {{"handle", handle}, {"path", out.string()}});
    EXPECT_TRUE(a.contains("ok")) << a;
    if (a.contains("ok")) handle = a["ok"]["handle"].get<std::uint64_t>();
    EXPECT_EQ(velmora_testing::qpdf_check(out), "");
    return out;
  }
  // qpdf's reading of the saved form: field name -> [value, appearance state].
  static std::map<std::string, std::pair<Json, Json>> qpdf_fields(const std::filesystem::path& path) {
    auto result = velmora_testing::run_program({"qpdf", "--json=2", "--json-key=acroform", path.string()});
    auto json = velmora_json::parse(result.out);
    EXPECT_TRUE(json.has_value()) << result.out << result.err;
    std::map<std::string, std::pair<Json, Json>> out;
    if (!json) return out;
    for (const Json& f : (*json)["acroform"]["fields"]) {
      const std::string name = f["fullname"].get<std::string>();
      // A radio group's widgets share the value; the one with a state other than Off speaks for it.
      const Json state = f["annotation"].value("appearancestate", Json());
      if (out.contains(name) && state == "/Off") continue;
      out[name] = {f["value"], state};
    }
    return out;
  }

  // Flattening answers the document beside its counts.
  Json flatten(DriveProcess& drive, bool annotations, bool form_fields) {
    Json a =
        send(drive, "flatten_document_cmd",
             {{"request", {{"handle", handle}, {"annotations", annotations}, {"formFields", form_fields}}}});
    if (a.contains("ok")) handle = a["ok"]["document"]["handle"].get<std::uint64_t>();
    return a;
  }

  std::uint64_t handle = 0;
};

}  // namespace velmora_drive_test
