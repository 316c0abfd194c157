// The content an agent SDK puts before and after the conversation (`prefix_content`,
// `suffix_content` of the claude_agent_sdk and codex_sdk bases): text and images only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/completions/message/rich_content.hpp"

namespace velmora::agent {

// Content that says nothing (an empty text or list, before or after normalising) becomes
// absent.
inline void normalize_sdk_content(std::optional<completions::message::RichContent>& content) {
  const auto is_empty = [](const completions::message::RichContent& c) {
    return c.is_text() ? c.text()->empty() : c.parts()->empty();
  };
  if (!content) return;
  if (!is_empty(*content)) content->normalize();
  if (is_empty(*content)) content.reset();
}

// "`prefix_content`: part[1] has unsupported media type ..." for a part other than text or
// an image.
inline std::optional<std::string> validate_sdk_content(std::string_view name,
                                                       const std::optional<completions::message::RichContent>& content) {
  if (!content) return std::nullopt;
  if (auto error = completions::message::check_text_and_image_parts(*content)) {
    return "`" + std::string(name) + "`: " + *error;
  }
  return std::nullopt;
}

}  // namespace velmora::agent
