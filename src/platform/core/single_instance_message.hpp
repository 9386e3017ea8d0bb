// The message a later start sends to the running instance, the same on every
// system: total length, number of strings, then each string with its length
// (all lengths 32-bit little-endian): the working folder, the startup id,
// then the arguments.
#pragma once
#include <string>
#include <vector>

#include "platform/core/single_instance.hpp"

namespace vt::handover {

std::string encode(const std::vector<std::string>& argv, const std::string& cwd, const std::string& startup_id);

enum class Parse { Incomplete, Done, Refused };
// Reads a message from what has arrived so far; Refused for anything beyond
// the bounds (kHandoverMaxBytes, kHandoverMaxArgs) or not well formed.
Parse decode(const std::string& buf, SecondStart* out);

// The byte the running instance answers with once it has dealt with a start.
inline constexpr unsigned char kReceipt = 0x06;

}  // namespace vt::handover
