/*
 * Compiles the out-of-line RichContent and Message codecs declared in codec.hpp.
 */
#include "agent/completions/message/codec.hpp"

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(msg::RichContent)
VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(msg::Message)

}  // namespace velmora::serialization
