// An alpha vector function as the regular vector function it stands for: its input schema an
// object with the `items` array (and the `context`), its output length, split and merge the
// specials over `items`. A leaf's vector completions pass their votes on with `output`; a
// branch's scalar calls and placeholders run once per item (mapped over `items`) and are
// normalised, its vector calls and placeholders run once on the whole input. Task counts and
// order are kept.
#pragma once

#include "functions/alpha.hpp"
#include "functions/function.hpp"

namespace velmora::functions::alpha_vector {

functions::RemoteFunction to_remote_function(const alpha_vector::RemoteFunction& function);

}  // namespace velmora::functions::alpha_vector
