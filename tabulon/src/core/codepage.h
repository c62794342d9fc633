#pragma once
#include <string>

namespace tabulon {

// Name of a DOS code page as kept in a Paradox table header, e.g. 1252 gives
// "Windows-1252" and an unlisted 1250 gives "Unknown (1250)".
std::string codepageName(int number);

}  // namespace tabulon
