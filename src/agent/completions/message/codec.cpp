#include "agent/completions/message/codec.hpp"

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_CODEC(msg::RichContent);
VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(msg::RichContent);
VELMORA_DEFINE_OUT_OF_LINE_WRITER(msg::RichContent)
VELMORA_DEFINE_OUT_OF_LINE_CODEC(msg::Message);
VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(msg::Message);
VELMORA_DEFINE_OUT_OF_LINE_WRITER(msg::Message)

}  // namespace velmora::serialization
