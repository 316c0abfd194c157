// A reference to an agent, function or profile that is not given inline: a commit of a
// repository (on GitHub, or on the client's side) or a named mock. Internally tagged by
// "remote"; read from maps, sequences and Python objects, written as a dict with "remote"
// first, and named in texts by its slash-joined text form.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "serialization/engine.hpp"

namespace velmora::agent {

struct GithubPath {
  std::string owner, repository, commit;
  friend bool operator==(const GithubPath&, const GithubPath&) = default;
};

struct ClientPath {
  std::string owner, repository, commit;
  friend bool operator==(const ClientPath&, const ClientPath&) = default;
};

struct MockPath {
  std::string name;
  friend bool operator==(const MockPath&, const MockPath&) = default;
};

struct RemotePath : std::variant<GithubPath, ClientPath, MockPath> {
  using variant::variant;

  enum class Kind { github, client, mock };
  static constexpr std::string_view kKindNames[] = {"github", "client", "mock"};

  Kind kind() const { return static_cast<Kind>(index()); }
  static std::string_view kind_name(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

  // The kind name and then each field in declaration order, each after a "/": github/o/r/c,
  // mock/n. Fields go in unchanged (no escaping), so two paths can share a text form.
  std::string to_string() const;

  friend bool operator==(const RemotePath&, const RemotePath&) = default;
};

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::GithubPath> {
  using T = agent::GithubPath;
  static constexpr auto description = struct_variant<T>("RemotePath::Github", field("owner", &T::owner),
                                                        field("repository", &T::repository), field("commit", &T::commit));
};

template <>
struct Model<agent::ClientPath> {
  using T = agent::ClientPath;
  static constexpr auto description = struct_variant<T>("RemotePath::Client", field("owner", &T::owner),
                                                        field("repository", &T::repository), field("commit", &T::commit));
};

template <>
struct Model<agent::MockPath> {
  using T = agent::MockPath;
  static constexpr auto description = struct_variant<T>("RemotePath::Mock", field("name", &T::name));
};

template <>
struct Model<agent::RemotePath> {
  static constexpr auto description = tagged_union<agent::RemotePath>("RemotePath", "remote", "github", "client", "mock");
};

}  // namespace velmora::serialization
