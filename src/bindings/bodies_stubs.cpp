// Bodies whose operations are not built yet: they bind their arguments (the frame did) and
// say so. Each is replaced by its real body as its subsystem lands.
#include "bindings/bodies.hpp"

namespace velmora::bindings::bodies {

#define VELMORA_NOT_YET(name) \
  Outcome name(const BoundArgs&) { return not_implemented(#name); }


#undef VELMORA_NOT_YET

}  // namespace velmora::bindings::bodies
