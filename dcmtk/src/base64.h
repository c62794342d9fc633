#pragma once

#include <cstddef>
#include <string>

// Base64 text of the bytes, padded; the URL-safe alphabet ("-_", padding ".") when urlSafe.
std::string base64_encode(const unsigned char* bytes, size_t count, bool urlSafe);
