// JSON values of the core. Ordered, so that results keep the key order in
// which they are built.
#pragma once

#include <nlohmann/json.hpp>

namespace corvane {
using Json = nlohmann::ordered_json;
}
