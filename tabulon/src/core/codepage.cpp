/*
 * Maps the few code page numbers it knows to names; any other number is shown as unknown with its
 * value.
 */
#include "codepage.h"

namespace tabulon {

std::string codepageName(int number) {
  switch (number) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 866: return "CP866";
    case 1251: return "Windows-1251";
    case 1252: return "Windows-1252";
    default: return "Unknown (" + std::to_string(number) + ")";
  }
}

}  // namespace tabulon
