// The one JSON codec of the host. Objects keep their keys in insertion order so
// every record is written with its keys in the order its definition gives.
#pragma once
#include <nlohmann/json.hpp>

namespace vt {
using Json = nlohmann::ordered_json;
}
