// Laboratories: the container environments an agent works in, built from an inline
// container file or pulled from a registry by tag or digest, with extra environment
// variables and a working directory.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "serialization/engine.hpp"
#include "serialization/out_of_line.hpp"
#include "serialization/pairs.hpp"

namespace velmora::agent {

struct InlineLaboratoryImage {
  std::string containerfile;
  friend bool operator==(const InlineLaboratoryImage&, const InlineLaboratoryImage&) = default;
};

// An image held by a registry, by exactly one of a tag or a digest (reading refuses the
// others).
struct ImageReference {
  std::string registry, name;
  std::optional<std::string> tag, digest;
  friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

struct LaboratoryImage : std::variant<InlineLaboratoryImage, ImageReference> {
  using variant::variant;
  friend bool operator==(const LaboratoryImage&, const LaboratoryImage&) = default;
};

// One environment variable: [name, value].
using EnvEntry = std::array<std::string, 2>;

struct Laboratory {
  LaboratoryImage image;
  std::optional<std::vector<EnvEntry>> env;
  std::optional<std::string> cwd;
  friend bool operator==(const Laboratory&, const Laboratory&) = default;

  // The order of a normalised list: by image (inline first; then containerfile, or registry,
  // name, tag before digest, reference text), env (absent first, then pairwise), cwd
  // (absent first); texts bytewise.
  static bool before(const Laboratory& a, const Laboratory& b);
};

// An empty list becomes absent; each laboratory's env sorted (empty: absent) and a cwd of
// "/" dropped; then the list sorted by Laboratory::before (stable).
void normalize_laboratories(std::optional<std::vector<Laboratory>>& laboratories);
// Image, then environment names, per laboratory in order; then the first duplicate pair.
std::optional<std::string> validate_laboratories(const std::vector<Laboratory>& laboratories);
std::optional<std::string> validate_inline_image(std::string_view containerfile);
std::optional<std::string> validate_image_reference(const ImageReference& reference);

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::InlineLaboratoryImage> {
  using T = agent::InlineLaboratoryImage;
  static constexpr auto description = record<T>("InlineLaboratoryImage", field("containerfile", &T::containerfile));
};

template <>
struct Model<agent::ImageReference> {
  using T = agent::ImageReference;
  static constexpr auto description =
      record<T>("Wire", field("registry", &T::registry), field("name", &T::name),
                field("tag", &T::tag).defaulted().omitted_when_absent(),
                field("digest", &T::digest).defaulted().omitted_when_absent());
  static std::optional<std::string> check(const T& reference) {
    if (reference.tag && reference.digest) return std::string("`tag` and `digest` are mutually exclusive");
    if (!reference.tag && !reference.digest) return std::string("one of `tag` / `digest` is required");
    return std::nullopt;
  }
};

template <>
struct Model<agent::LaboratoryImage> {
  static constexpr auto description = untagged_union<agent::LaboratoryImage>("LaboratoryImage");
};

template <>
struct Model<agent::Laboratory> {
  using T = agent::Laboratory;
  static constexpr auto description =
      record<T>("Laboratory", field("image", &T::image), field("env", &T::env).defaulted().omitted_when_absent(),
                field("cwd", &T::cwd).defaulted().omitted_when_absent());
};
VELMORA_OUT_OF_LINE_CODEC(agent::Laboratory);

}  // namespace velmora::serialization
