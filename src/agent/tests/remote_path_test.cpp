/*
 * Tests RemotePath, a variant selected by its "remote" field. It covers reading fields by name or
 * by integer position, the error texts for missing, duplicate, mistyped and wrongly counted
 * fields, and the two written forms: a Python dict and a slash-joined text.
 */
#include "agent/remote_path.hpp"

#include <gtest/gtest.h>

#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

TEST(RemotePath, VariantFieldsByNameAndPosition) {
  // Unknown keys are ignored for mock, and integer keys 0 to 2 stand for the github fields with
  // extra positions dropped. The array form counts elements after the kind name, so ["github",
  // "o", "r"] reports length 2.
  expect_outcomes<RemotePath>({
      {R"({"remote": "mock", "name": "x", "upstream": "mock", "fallbacks": 5})", "ok"},
      {R"({"remote": "github", "owner": "o", "repository": "r"})", "missing field `commit`"},
      {R"({"remote": "github", "repository": "r"})", "missing field `owner`"},
      {R"({"remote": "github", 0: "o", 1: "r", 2: "c", 3: "ignored"})", "ok"},
      {R"({"remote": "client", "owner": "o", b"owner": "p"})", "duplicate field `owner`"},
      {R"({"remote": "github", "owner": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"remote": "mock", True: "x"})", "invalid type: boolean `true`, expected field identifier"},
      {R"(["github", "o", "r"])", "invalid length 2, expected struct variant RemotePath::Github with 3 elements"},
      {R"(["client", "o", "r", "c", "d"])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["mock", "a", "b"])", "invalid length 2, expected 1 element in sequence"},
  });
}

TEST(RemotePath, WrittenAsDictAndAsText) {
  const RemotePath github = GithubPath{"o", "r", "c"};
  const RemotePath client = ClientPath{"o/x", "r", "c"};
  const RemotePath mock = MockPath{"n"};
  EXPECT_EQ(written(github), "{'remote': 'github', 'owner': 'o', 'repository': 'r', 'commit': 'c'}");
  EXPECT_EQ(written(mock), "{'remote': 'mock', 'name': 'n'}");
  EXPECT_EQ(github.to_string(), "github/o/r/c");
  EXPECT_EQ(client.to_string(), "client/o/x/r/c");  // no escaping: one "/" more
  EXPECT_EQ(mock.to_string(), "mock/n");
  EXPECT_EQ(RemotePath::kind_name(client.kind()), "client");
  // An integer "remote" selects the kind; here 1 reads as the client kind.
  EXPECT_EQ(value_of<RemotePath>(R"({"remote": 1, "owner": "o/x", "repository": "r", "commit": "c"})"), client);
}

}  // namespace
}  // namespace velmora::agent
