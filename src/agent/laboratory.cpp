/*
 * Checks, orders and deduplicates the laboratories of an agent. Image references are checked piece
 * by piece: a registry host with an optional digit port, then slash-separated name components,
 * then a tag or a digest. Inline images are checked only for blank text and size, and env names
 * against reserved and unpassable names. normalize_laboratories turns default-looking values into
 * absence and sorts the list by Laboratory::before, which is built from three-way comparisons of
 * image, env and cwd. validate_laboratories stops at the first bad laboratory, then finds repeats
 * with first_repeated, fed a hash of the fields that operator== compares.
 */
#include "agent/laboratory.hpp"

#include <algorithm>
#include <compare>

#include <velmora/encoding/unicode.hpp>

#include "agent/first_repeated.hpp"
#include "serialization/read_error.hpp"

namespace velmora::agent {

namespace {

// Inline containerfiles longer than this many bytes are refused; the count is taken on the
// untrimmed text.
constexpr std::size_t kMaxContainerfileBytes = 16384;
// A tag may be from 1 up to this many characters, its first character included.
constexpr std::size_t kMaxTagLength = 128;
// Length of the hex part after the algorithm in a digest: "sha256:" must be followed by exactly 64
// hex digits.
constexpr std::size_t kDigestHexLength = 64;

// The variables the laboratory host sets itself to tell the agent who it is.
constexpr std::string_view kReservedEnvNames[] = {
    "BRINDLEWAKE_AGENT_ID",       "BRINDLEWAKE_AGENT_FULL_ID",
    "BRINDLEWAKE_AGENT_REMOTE",   "BRINDLEWAKE_AGENT_INSTANCE_HIERARCHY",
    "BRINDLEWAKE_RESPONSE_ID",    "BRINDLEWAKE_RESPONSE_IDS",
    "BRINDLEWAKE_PLUGIN_NAME",    "BRINDLEWAKE_PLUGIN_OWNER",
    "BRINDLEWAKE_PLUGIN_VERSION",
};

// These are ASCII-only tests that do not depend on the locale. Uppercase letters pass only
// is_alnum and is_hex, so registries and names must be lowercase, while tags and digest hex may
// mix case.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_separator(char c) { return c == '.' || c == '_' || c == '-'; }

// Lowercase ASCII letters and digits, with single '.', '_' or '-' between them.
bool is_component(std::string_view text) {
  // Both ends must be a letter or digit, so "a.b" passes, but ".a", "a-" and the empty string
  // fail.
  if (text.empty() || !is_lower_alnum(text.front()) || !is_lower_alnum(text.back())) return false;
  bool after_separator = false;
  for (char c : text) {
    if (is_separator(c)) {
      // Two separators in a row, as in "a..b" or "a_-b", are refused; the flag resets at the next
      // letter or digit.
      if (after_separator) return false;
      after_separator = true;
    } else if (is_lower_alnum(c)) {
      after_separator = false;
    } else {
      return false;
    }
  }
  return true;
}

std::string registry_host_text(std::string_view registry) {
  return "registry '" + std::string(registry) + "': host must be lowercase alphanumerics with interior '.', '_' or '-'";
}

std::optional<std::string> validate_registry(std::string_view registry) {
  // Only the first ':' splits host from port, so "host:1:2" leaves "1:2" as the port, which fails
  // the digit test.
  if (const std::size_t colon = registry.find(':'); colon != std::string_view::npos) {
    const std::string_view host = registry.substr(0, colon), port = registry.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), is_digit)) {
      return "registry '" + std::string(registry) + "': port must be digits after ':'";
    }
    if (!is_component(host)) return registry_host_text(registry);
    // A host with a port needs no dot, so "localhost:5000" and "registry:5000" both pass.
    return std::nullopt;
  }
  if (!is_component(registry)) return registry_host_text(registry);
  // Without a port, the host must hold a dot or be exactly "localhost": "docker.io" passes, but
  // "myregistry" fails.
  if (registry.find('.') == std::string_view::npos && registry != "localhost") {
    return "registry '" + std::string(registry) +
           "' is not a fully-qualified image host \u2014 expected a domain (e.g. docker.io), a host:port, or localhost";
  }
  return std::nullopt;
}

std::optional<std::string> validate_name(std::string_view name) {
  if (name.empty()) return "name must not be empty";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    // Earlier components stop before each '/' and the last runs to the end, so "library/ubuntu"
    // yields "library" and then "ubuntu".
    const std::string_view component = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    // A leading, trailing or doubled '/' produces an empty component, as in "a//b", and that fails
    // is_component.
    if (!is_component(component)) {
      return "name '" + std::string(name) + "': component '" + std::string(component) +
             "' must be lowercase alphanumerics with interior '.', '_' or '-'";
    }
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

bool is_valid_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > kMaxTagLength) return false;
  if (!is_alnum(tag.front()) && tag.front() != '_') return false;
  // Unlike in is_component, separators may repeat or end the tag here, so "v1..2-" passes.
  return std::all_of(tag.begin() + 1, tag.end(), [](char c) { return is_alnum(c) || is_separator(c); });
}

bool is_valid_digest(std::string_view digest) {
  // The first ':' splits the algorithm from the hex. The algorithm must be a lowercase component,
  // and the hex exactly kDigestHexLength digits of either case.
  const std::size_t colon = digest.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = digest.substr(colon + 1);
  return is_component(digest.substr(0, colon)) && hex.size() == kDigestHexLength &&
         std::all_of(hex.begin(), hex.end(), is_hex);
}

std::optional<std::string> validate_image(const LaboratoryImage& image) {
  // An inline image gets only the containerfile checks; any other value is the ImageReference
  // alternative.
  if (const auto* inline_image = std::get_if<InlineLaboratoryImage>(&image)) {
    return validate_inline_image(inline_image->containerfile);
  }
  return validate_image_reference(std::get<ImageReference>(image));
}

bool is_reserved(std::string_view name) {
  // The match is exact and case-sensitive, so "brindlewake_agent_id" is not reserved.
  return std::any_of(std::begin(kReservedEnvNames), std::end(kReservedEnvNames),
                     [&](std::string_view reserved) { return reserved.size() == name.size() && reserved == name; });
}

// The host hands each entry to the container tool as NAME=VALUE, so a name that is empty or
// holds '=' or NUL would set (or cut short) another variable, a reserved one included.
bool is_passable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> validate_env(const std::vector<EnvEntry>& env) {
  for (const EnvEntry& entry : env) {
    const std::string& name = entry[0];
    // The reserved test comes first, so a reserved name is reported as reserved. Only the first
    // failing entry, in list order, is reported.
    if (is_reserved(name)) {
      return "`laboratories` env \"" + name +
             "\" is reserved \u2014 the laboratory host stamps the agent-identity environment authoritatively";
    }
    if (!is_passable_name(name)) {
      std::string text = "`laboratories` env ";
      // The name may hold '=' or NUL here, so it goes through append_quoted_text instead of being
      // pasted in raw as in the reserved case.
      serialization::append_quoted_text(text, name);
      text.append(" is not a valid variable name \u2014 it must be non-empty and hold no '=' or NUL");
      return text;
    }
  }
  return std::nullopt;
}

// Three-way orders of the fields, absent before present.
std::strong_ordering compare_image(const LaboratoryImage& a, const LaboratoryImage& b) {
  // Different alternatives order by variant index, which puts InlineLaboratoryImage (index 0)
  // before ImageReference.
  if (a.index() != b.index()) return a.index() <=> b.index();
  if (const auto* inline_a = std::get_if<InlineLaboratoryImage>(&a)) {
    return inline_a->containerfile <=> std::get<InlineLaboratoryImage>(b).containerfile;
  }
  const ImageReference &ra = std::get<ImageReference>(a), &rb = std::get<ImageReference>(b);
  if (auto c = ra.registry <=> rb.registry; c != 0) return c;
  if (auto c = ra.name <=> rb.name; c != 0) return c;
  const bool tag_a = ra.tag.has_value(), tag_b = rb.tag.has_value();
  // A reference with a tag sorts before one without a tag.
  if (tag_a != tag_b) return tag_a ? std::strong_ordering::less : std::strong_ordering::greater;
  // When neither reference has a tag, the digests are compared. This relies on each then holding a
  // digest, as Model::check demands when reading.
  return tag_a ? *ra.tag <=> *rb.tag : *ra.digest <=> *rb.digest;
}

template <class T>
std::strong_ordering compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  // An absent value orders before a present one, so a missing env comes before any present env,
  // even an empty one.
  if (a.has_value() != b.has_value()) return a.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a) return std::strong_ordering::equal;
  return *a <=> *b;
}

}  // namespace

// Each field decides only when its three-way result is nonzero. Equal laboratories therefore
// compare false both ways, which stable_sort needs.
bool Laboratory::before(const Laboratory& a, const Laboratory& b) {
  if (auto c = compare_image(a.image, b.image); c != 0) return c < 0;
  // Present envs compare entry by entry, and within an entry by name before value.
  if (auto c = compare_optional(a.env, b.env); c != 0) return c < 0;
  return compare_optional(a.cwd, b.cwd) < 0;
}

void normalize_laboratories(std::optional<std::vector<Laboratory>>& laboratories) {
  // An empty list becomes absent, so [] and a missing field normalize to the same thing.
  if (!laboratories) return;
  if (laboratories->empty()) {
    laboratories.reset();
    return;
  }
  for (Laboratory& laboratory : *laboratories) {
    if (laboratory.env) {
      if (laboratory.env->empty()) {
        laboratory.env.reset();
      } else {
        // Entries sort by name and then value, so the same variables written in any order end up
        // comparing equal.
        std::stable_sort(laboratory.env->begin(), laboratory.env->end());
      }
    }
    // A cwd of "/" is turned into no cwd, so the two are not told apart afterwards.
    if (laboratory.cwd && *laboratory.cwd == "/") laboratory.cwd.reset();
  }
  // The list is sorted only after each laboratory is normalized, so before sees sorted envs and
  // already-dropped defaults.
  std::stable_sort(laboratories->begin(), laboratories->end(), Laboratory::before);
}

std::optional<std::string> validate_inline_image(std::string_view containerfile) {
  // Text made only of white space counts as empty.
  if (encoding::trim_white_space(containerfile).empty()) return "containerfile must not be empty";
  // The limit applies to the raw text: 16384 bytes pass and 16385 fail.
  if (containerfile.size() > kMaxContainerfileBytes) {
    return "containerfile is " + std::to_string(containerfile.size()) + " bytes; max " +
           std::to_string(kMaxContainerfileBytes) + " (it rides the container label on podman's argv)";
  }
  return std::nullopt;
}

std::optional<std::string> validate_image_reference(const ImageReference& reference) {
  // Checks run on registry, then name, then tag or digest, and the first failure is returned.
  if (auto error = validate_registry(reference.registry)) return error;
  if (auto error = validate_name(reference.name)) return error;
  // When a tag is present, the digest is not examined here; Model::check refuses a reference
  // holding both when reading.
  if (reference.tag) {
    if (!is_valid_tag(*reference.tag)) return "tag '" + *reference.tag + "': expected [A-Za-z0-9_][A-Za-z0-9._-]{0,127}";
  } else if (reference.digest && !is_valid_digest(*reference.digest)) {
    return "digest '" + *reference.digest + "': expected '<algorithm>:<64 hex>' (e.g. sha256:\u2026)";
  }
  return std::nullopt;
}

namespace {

// Every part that equality compares, each optional with its presence.
void hash_laboratory(const Laboratory& laboratory, ItemHash& h) {
  const auto optional = [&](const std::optional<std::string>& text) {
    h.flag(text.has_value());
    if (text) h.text(*text);
  };
  // The alternative's flag goes first, so an inline containerfile and a registry with the same
  // text feed different streams.
  h.flag(laboratory.image.index() == 0);
  if (const auto* inline_image = std::get_if<InlineLaboratoryImage>(&laboratory.image)) {
    h.text(inline_image->containerfile);
  } else {
    const ImageReference& reference = std::get<ImageReference>(laboratory.image);
    h.text(reference.registry).text(reference.name);
    // The presence flags keep a tag "x" and a digest "x" apart in the hash.
    optional(reference.tag);
    optional(reference.digest);
  }
  h.flag(laboratory.env.has_value());
  if (laboratory.env) {
    // Each entry feeds its name and then its value, so equal laboratories always feed identical
    // streams.
    for (const EnvEntry& entry : *laboratory.env) h.text(entry[0]).text(entry[1]);
  }
  optional(laboratory.cwd);
}

}  // namespace

std::optional<std::string> validate_laboratories(const std::vector<Laboratory>& laboratories) {
  for (const Laboratory& laboratory : laboratories) {
    // Only image errors get the "`laboratories` image: " prefix; env errors carry their own
    // wording.
    if (auto error = validate_image(laboratory.image)) return "`laboratories` image: " + *error;
    if (laboratory.env) {
      if (auto error = validate_env(*laboratory.env)) return error;
    }
  }
  // Each laboratory is hashed and matches are confirmed with operator==; a result below the count
  // indexes a repeated entry.
  const std::size_t repeated = first_repeated(
      laboratories.size(), [&](std::size_t i, ItemHash& h) { hash_laboratory(laboratories[i], h); },
      [&](std::size_t i, std::size_t j) { return laboratories[i] == laboratories[j]; });
  if (repeated < laboratories.size()) return "`laboratories` contains duplicate entries";
  return std::nullopt;
}

}  // namespace velmora::agent

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(agent::Laboratory)

}  // namespace velmora::serialization
