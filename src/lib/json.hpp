// The one JSON codec of the host. Objects keep their keys in insertion order so
// every record is written with its keys in the order its definition gives.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>

namespace vt {
using Json = nlohmann::ordered_json;

// An empty JSON object with room for `keys` members. Filling a record made
// this way never copies a member already in it (the object's storage would
// otherwise copy, not move, its members each time it grows, large texts
// included).
inline Json make_record(std::size_t keys) {
  Json record = Json::object();
  record.get_ref<Json::object_t&>().reserve(keys);
  return record;
}

}  // namespace vt
