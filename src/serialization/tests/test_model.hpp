// Small types shaped like the model's own, for proving the engine in tests (the real
// declarations live with their subsystems).
#pragma once

#include <string>
#include <variant>

#include "serialization/engine.hpp"

namespace velmora::serialization::test_model {

struct GithubPath {
  std::string owner, repository, commit;
};
struct ClientPath {
  std::string owner, repository, commit;
};
struct MockPath {
  std::string name;
};
struct RemotePath : std::variant<GithubPath, ClientPath, MockPath> {
  using variant::variant;
};

}  // namespace velmora::serialization::test_model

namespace velmora::serialization {

template <>
struct Model<test_model::GithubPath> {
  using T = test_model::GithubPath;
  static constexpr auto description = struct_variant<T>("RemotePath::Github", field("owner", &T::owner),
                                                        field("repository", &T::repository), field("commit", &T::commit));
};
template <>
struct Model<test_model::ClientPath> {
  using T = test_model::ClientPath;
  static constexpr auto description = struct_variant<T>("RemotePath::Client", field("owner", &T::owner),
                                                        field("repository", &T::repository), field("commit", &T::commit));
};
template <>
struct Model<test_model::MockPath> {
  using T = test_model::MockPath;
  static constexpr auto description = struct_variant<T>("RemotePath::Mock", field("name", &T::name));
};
template <>
struct Model<test_model::RemotePath> {
  static constexpr auto description =
      tagged_union<test_model::RemotePath>("RemotePath", "remote", "github", "client", "mock");
};

}  // namespace velmora::serialization
