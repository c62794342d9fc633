#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SpareOwner.h"

namespace pelmora {

// A spare key code that an input instance mapped to a symbol of its own.
struct LentSpare {
  KeyCode code = 0;
  KeySym keysym = NoSymbol;
  SpareOwner owner;
  // Wall-clock milliseconds after which any instance may take the code back;
  // 0 while its owner is typing on it.
  std::int64_t freeAfterMs = 0;
};

// What instances of this add-on, in any process, keep in a property of the root
// window: the spare codes lent, so that each knows the codes the others lent and
// can take back those left by a process that ended abnormally, and when a client
// will have handled the key presses that all of them sent. Read and write it
// under a server grab.
struct LentSpares {
  // Wall-clock milliseconds by which a client taking up to 10 ms over each key
  // press, in order, will have handled every press sent by an instance so far.
  std::int64_t pressesHandledByMs = 0;
  std::vector<LentSpare> spares;
};

LentSpares readLentSpares(Display* display);
void writeLentSpares(Display* display, const LentSpares& lent);

// The property's text: a line for the presses, then one per spare; lines that do
// not parse are dropped.
std::string formatLentSpares(const LentSpares& lent);
LentSpares parseLentSpares(std::string_view text);

}  // namespace pelmora
