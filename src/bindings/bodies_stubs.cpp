// Bodies whose operations are not built yet: they bind their arguments (the frame did) and
// say so. Each is replaced by its real body as its subsystem lands.
#include "bindings/bodies.hpp"

namespace velmora::bindings::bodies {

#define VELMORA_NOT_YET(name) \
  Outcome name(const BoundArgs&) { return not_implemented(#name); }

VELMORA_NOT_YET(alpha_check_leaf_scalar_function)
VELMORA_NOT_YET(alpha_check_branch_scalar_function)
VELMORA_NOT_YET(alpha_check_leaf_vector_function)
VELMORA_NOT_YET(alpha_check_branch_vector_function)

#undef VELMORA_NOT_YET

}  // namespace velmora::bindings::bodies
