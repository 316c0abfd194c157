/*
 * Normalises and checks a Stop, which holds either one text or a list of texts. normalize changes
 * only the list form, and validate reports the first empty text it finds.
 */
#include "agent/openrouter/stop.hpp"

#include <algorithm>

namespace velmora::agent::openrouter {

void Stop::normalize(std::optional<Stop>& stop) {
  if (!stop) return;
  auto* texts = std::get_if<std::vector<std::string>>(&*stop);
  if (!texts) return;
  if (texts->empty()) {
    stop.reset();
  } else if (texts->size() == 1) {
    // The text is moved out into a local first, so the new single-text Stop is complete before the
    // list that held it is replaced.
    std::string text = std::move(texts->front());
    *stop = Stop(std::move(text));
  } else {
    // std::unique drops only adjacent repeats, so the list must be sorted first. For example,
    // ["b","a","b"] sorts to ["a","b","b"] and then becomes ["a","b"]. ["x","x"] ends as a
    // one-element list, not a text, because the size was checked before the repeats were removed.
    std::stable_sort(texts->begin(), texts->end());
    texts->erase(std::unique(texts->begin(), texts->end()), texts->end());
  }
}

std::optional<std::string> Stop::validate() const {
  if (const auto* text = std::get_if<std::string>(this)) {
    if (text->empty()) return "`stop` string cannot be empty";
    return std::nullopt;
  }
  const auto& texts = std::get<std::vector<std::string>>(*this);
  if (std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); })) {
    return "`stop` strings cannot be empty";
  }
  return std::nullopt;
}

}  // namespace velmora::agent::openrouter
