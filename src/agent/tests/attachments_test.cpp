// Laboratories, MCP servers and plugin arguments read from buffered values, and their
// Python forms.
#include <gtest/gtest.h>

#include "agent/laboratory.hpp"
#include "agent/mcp.hpp"
#include "agent/plugin.hpp"
#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

// A laboratory needs image. Unknown keys such as note are ignored, env and cwd take None, and
// integer keys 0 and 2 name image and cwd. Each env entry must be a two-element sequence, so a map
// or a KEY=VALUE string is refused.
TEST(Attachments, LaboratoryRecords) {
  expect_outcomes<Laboratory>({
      {R"({"image": {"containerfile": "FROM x"}, "note": [1], "env": None, "cwd": None})", "ok"},
      {R"({"image": {"containerfile": "a"}, b"image": {"containerfile": "b"}})", "duplicate field `image`"},
      {R"({0: {"containerfile": "a"}, 2: "/w"})", "ok"},
      {R"({"cwd": "/w"})", "missing field `image`"},
      {R"("lab")", R"(invalid type: string "lab", expected struct Laboratory)"},
      {R"({"image": {"containerfile": "a"}, "env": [["A"]]})", "invalid length 1, expected an array of length 2"},
      {R"({"image": {"containerfile": "a"}, "env": [[]]})", "invalid length 0, expected an array of length 2"},
      {R"({"image": {"containerfile": "a"}, "env": [["A", "1", "2"]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"image": {"containerfile": "a"}, "env": ["A=1"]})", R"(invalid type: string "A=1", expected an array of length 2)"},
      {R"({"image": {"containerfile": "a"}, "env": {"A": "1"}})", "invalid type: map, expected a sequence"},
  });
  // An image is a containerfile, a registry reference, or both. A reference needs exactly one of
  // tag and digest; otherwise no form of the union matches.
  expect_outcomes<LaboratoryImage>({
      {R"({"containerfile": "", "registry": "r", "name": "n", "tag": "t"})", "ok"},
      {R"({"registry": "r", "name": "n", "tag": None, "digest": "d"})", "ok"},
      {R"(["FROM x"])", "ok"},
      {R"(["r", "n", "t"])", "ok"},
      {R"({"registry": "r", "name": "n"})", "data did not match any variant of untagged enum LaboratoryImage"},
      {R"({"registry": "r", "name": "n", "tag": "t", "digest": "d"})",
       "data did not match any variant of untagged enum LaboratoryImage"},
  });
  // References are read through a four-element Wire record and checked afterwards, so the rule on
  // tag and digest gives its own error texts.
  expect_outcomes<ImageReference>({
      {R"(["r"])", "invalid length 1, expected struct Wire with 4 elements"},
      {R"(["r", "n"])", "one of `tag` / `digest` is required"},
      {R"(["r", "n", "t", "d"])", "`tag` and `digest` are mutually exclusive"},
      {R"(["r", "n", "t", None, 5])", "invalid length 5, expected 4 elements in sequence"},
  });
  // Only the image's own kind of reference is written; env entries as tuples.
  auto lab = value_of<Laboratory>(R"({"image": {"containerfile": "F", "registry": "r", "name": "n", "tag": "t"}, "env": [["A", "1"]]})");
  // When both kinds of image are given, only containerfile is written.
  EXPECT_EQ(written(lab), "{'image': {'containerfile': 'F'}, 'env': [('A', '1')]}");
  auto by_digest = value_of<LaboratoryImage>(R"({"registry": "r", "name": "n", "tag": None, "digest": "d"})");
  // A tag of None is left out of the output rather than written as None.
  EXPECT_EQ(written(by_digest), "{'registry': 'r', 'name': 'n', 'digest': 'd'}");
}

TEST(Attachments, McpServerAndPluginArguments) {
  // authorization is optional but refuses None.
  expect_outcomes<McpServer>({
      {R"(["u"])", "ok"},
      {R"({"url": "u", "authorization": None})", "invalid type: unit value, expected a boolean"},
      {R"({"authorization": True})", "missing field `url`"},
      {R"({"url": "u", "authorization": True, b"authorization": False})", "duplicate field `authorization`"},
  });
  // An absent authorization is written as False.
  EXPECT_EQ(written(value_of<McpServer>(R"(["u"])")), "{'url': 'u', 'authorization': False}");
  // Plugin argument keys must be text; arguments as a whole may be None.
  expect_outcomes<Plugin>({
      {R"({"owner": "o", "name": "n", "version": "v", "arguments": {1: "x"}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"owner": "o", "name": "n", "version": "v", "arguments": None})", "ok"},
  });
  auto plugin = value_of<Plugin>(R"({"owner": "o", "name": "n", "version": "v1", "arguments": {"b": [1.5, None], "a": True}})");
  // Argument keys keep their input order, b before a, rather than being sorted.
  EXPECT_EQ(written(plugin), "{'owner': 'o', 'name': 'n', 'version': 'v1', 'arguments': {'b': [1.5, None], 'a': True}}");
  // The sort key joins owner, name and version, each ended by a NUL byte: 1 + 1 + 1 + 1 + 2 + 1 =
  // 7 bytes.
  EXPECT_EQ(std::string_view(value_of<Plugin>(R"({"owner": "o", "name": "n", "version": "v1"})").sort_key()),
            std::string_view("o\0n\0v1\0", 7));
}

}  // namespace
}  // namespace velmora::agent
