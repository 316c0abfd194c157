// Everything of the JMESPath library in one include.
#pragma once

#include "velmora/jmespath/engine.hpp"
#include "velmora/jmespath/error.hpp"
#include "velmora/jmespath/json.hpp"
#include "velmora/jmespath/shared_runtime.hpp"
#include "velmora/jmespath/value.hpp"
