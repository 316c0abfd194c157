/*
 * Puts plugin lists into a canonical form and checks them. normalize_plugins lowercases owners and
 * names, then cleans each argument object: empty top-level texts become null, and members are
 * sorted at every depth through the recursive normalize_json_value. It then orders the plugins by
 * sort_key. validate_plugins runs validate_plugin on each entry, then uses first_repeated to look
 * for two entries with the same owner, name and version.
 */
#include "agent/plugin.hpp"

#include <algorithm>
#include <numeric>

#include <velmora/encoding/unicode.hpp>

#include "agent/first_repeated.hpp"
#include "serialization/canonical_json.hpp"
#include "serialization/read_error.hpp"

namespace velmora::agent {

namespace {

// The members of an object in bytewise key order (keys are unique, so the order is total).
void sort_members(json::Object& object) {
  // The members are taken out, sorted, and re-inserted one by one into a fresh object, so the
  // rebuilt object's member order is the sorted order.
  json::Object::Entries members = object.take_members();
  std::stable_sort(members.begin(), members.end(),
                   [](const json::Object::Member& a, const json::Object::Member& b) { return a.key < b.key; });
  json::Object sorted;
  sorted.reserve(members.size());
  for (json::Object::Member& member : members) sorted.set(std::move(member.key), std::move(member.value));
  object = std::move(sorted);
}

void normalize_arguments(std::optional<json::Object>& arguments) {
  if (!arguments) return;
  for (std::size_t i = 0; i < arguments->size(); ++i) {
    json::Value& value = arguments->value_at(i);
    // Only top-level empty texts become null; an empty text nested inside an array or object is
    // kept by normalize_json_value.
    if (value.is_string() && value.as_string().empty()) value = json::Value();
    normalize_json_value(value);
  }
  sort_members(*arguments);
  // Turning texts into null keeps the member count, so only an object with no members at all
  // becomes absent; one whose values are all null stays present.
  if (arguments->empty()) arguments.reset();
}

}  // namespace

// Values come from readers bounded by the nesting budget, so the recursion is too.
void normalize_json_value(json::Value& value) {
  if (value.is_array()) {
    for (json::Value& element : value.as_array()) normalize_json_value(element);
  } else if (value.is_object()) {
    json::Object& object = value.as_object();
    for (std::size_t i = 0; i < object.size(); ++i) normalize_json_value(object.value_at(i));
    sort_members(object);
  }
}

std::string Plugin::sort_key() const {
  std::string key;
  // The extra 3 bytes are room for the three NUL separators; the arguments' JSON may still grow
  // the string.
  key.reserve(owner.size() + name.size() + version.size() + 3);
  // The NUL separators keep fields apart: owner "ab" with name "c" gives "ab\0c\0", but owner "a"
  // with name "bc" gives "a\0bc\0". NUL is the lowest byte, so an owner that is a prefix of
  // another sorts first.
  key.append(owner).push_back('\0');
  key.append(name).push_back('\0');
  key.append(version).push_back('\0');
  // With arguments absent the key ends at the last NUL. A plugin with no arguments therefore sorts
  // before one with the same owner, name and version that has arguments.
  if (arguments) serialization::write_json_object(key, *arguments);
  return key;
}

void normalize_plugins(std::vector<Plugin>& plugins) {
  for (Plugin& plugin : plugins) {
    plugin.owner = encoding::to_lowercase(plugin.owner);
    plugin.name = encoding::to_lowercase(plugin.name);
    normalize_arguments(plugin.arguments);
  }
  // Lists of zero or one plugin are already in order once each entry is normalised.
  if (plugins.size() < 2) return;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(plugins.size());
  // Each key is built once and paired with its original index. The pairs are then sorted, stably
  // so equal keys keep their input order, and the plugins are moved into that order.
  for (std::size_t i = 0; i < plugins.size(); ++i) keys.emplace_back(plugins[i].sort_key(), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Plugin> sorted;
  sorted.reserve(plugins.size());
  for (const auto& key : keys) sorted.push_back(std::move(plugins[key.second]));
  plugins = std::move(sorted);
}

std::optional<std::string> validate_plugin(const Plugin& plugin) {
  if (plugin.owner.empty()) return "`owner` cannot be empty";
  if (plugin.name.empty()) return "`name` cannot be empty";
  if (plugin.version.empty()) return "`version` cannot be empty";
  // The empty check above must come first, because front() is only valid on a non-empty version.
  if (plugin.version.front() != 'v') {
    std::string text = "`version` ";
    serialization::append_quoted_text(text, plugin.version);
    text.append(" must start with 'v' \u2014 it is the plugin repo's git tag, Go-modules style (v1.2.3)");
    return text;
  }
  if (plugin.arguments) {
    for (const json::Object::Member& member : *plugin.arguments) {
      if (member.key.empty()) return "`arguments` key cannot be empty";
    }
  }
  return std::nullopt;
}

std::optional<std::string> validate_plugins(const std::vector<Plugin>& plugins) {
  for (const Plugin& plugin : plugins) {
    if (auto error = validate_plugin(plugin)) return error;
  }
  // Arguments are not compared here, so two plugins that differ only in arguments count as
  // duplicates. Whichever index is returned, the plugins there share owner, name and version, so
  // the message text is the same.
  const std::size_t repeated = first_repeated(
      plugins.size(),
      [&](std::size_t i, ItemHash& h) { h.text(plugins[i].owner).text(plugins[i].name).text(plugins[i].version); },
      [&](std::size_t i, std::size_t j) {
        const Plugin &a = plugins[i], &b = plugins[j];
        return a.owner == b.owner && a.name == b.name && a.version == b.version;
      });
  if (repeated < plugins.size()) {
    const Plugin& a = plugins[repeated];
    return "`plugins` contains duplicate entry: \"" + a.owner + "/" + a.name + "@" + a.version + "\"";
  }
  return std::nullopt;
}

}  // namespace velmora::agent

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(agent::Plugin)

}  // namespace velmora::serialization
