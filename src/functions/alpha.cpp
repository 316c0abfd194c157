/*
 * Instantiates the out-of-line codecs of both alpha remote function forms and FullRemoteFunction.
 */
#include "functions/alpha.hpp"

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_CODEC(alpha_s::RemoteFunction);
VELMORA_DEFINE_OUT_OF_LINE_CODEC(alpha_v::RemoteFunction);
VELMORA_DEFINE_OUT_OF_LINE_CODEC(fn::FullRemoteFunction);
}  // namespace velmora::serialization
