#pragma once

#include <stdexcept>

namespace velmora::random {

// An internal fault of this library: a caller asked for something that has no answer (a
// uniform draw from an empty range or from a range of infinite width, a choice among no
// alternatives), or the operating system could not supply random bytes. User data never
// leads here; the callers guard against that where they read it. The module catches this
// type and raises its panic exception, with what() as the diagnostic text.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmora::random
