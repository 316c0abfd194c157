/*
 * Builds the slash-joined text form of a RemotePath: the kind name, then the mock's name, or the
 * owner, repository and commit of a GitHub or client path.
 */
#include "agent/remote_path.hpp"

namespace velmora::agent {

std::string RemotePath::to_string() const {
  std::string out(kind_name(kind()));
  const auto segment = [&out](const std::string& text) {
    out.push_back('/');
    out.append(text);
  };
  std::visit(
      [&](const auto& path) {
        using P = std::remove_cvref_t<decltype(path)>;
        if constexpr (std::is_same_v<P, MockPath>) {
          segment(path.name);
        } else {
          segment(path.owner);
          segment(path.repository);
          segment(path.commit);
        }
      },
      static_cast<const variant&>(*this));
  return out;
}

}  // namespace velmora::agent
