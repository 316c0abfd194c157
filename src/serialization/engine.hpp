// Everything a type needs to be described over the reading and writing engine.
#pragma once

#include "serialization/enumeration.hpp"
#include "serialization/model.hpp"
#include "serialization/record.hpp"
#include "serialization/tagged_union.hpp"
#include "serialization/untagged_union.hpp"
