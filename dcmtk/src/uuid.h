#pragma once

#include <string>

namespace uuid {

// A random version-4 UUID in lower-case hexadecimal (8-4-4-4-12). Thread-safe.
std::string generate_uuid_v4();

}  // namespace uuid
