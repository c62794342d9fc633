#include "LentSpares.h"

#include <X11/Xatom.h>

#include <sstream>

namespace pelmora {
namespace {

constexpr const char* kPropertyName = "_PELMORA_INPUT_LENT_SPARES";

Atom propertyAtom(Display* display) { return XInternAtom(display, kPropertyName, False); }

}  // namespace

std::string formatLentSpares(const LentSpares& lent) {
  std::ostringstream text;
  text << "presses-handled-by " << lent.pressesHandledByMs << '\n';
  for (const LentSpare& spare : lent.spares)
    text << unsigned{spare.code} << ' ' << spare.keysym << ' ' << spare.owner.host << ' '
         << spare.owner.pid << ' ' << spare.owner.started << ' ' << spare.owner.instance << ' '
         << spare.freeAfterMs << '\n';
  return text.str();
}

LentSpares parseLentSpares(std::string_view text) {
  LentSpares lent;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string rest;
    if (line.rfind("presses-handled-by ", 0) == 0) {
      std::string name;
      std::int64_t ms = 0;
      if (fields >> name >> ms && !(fields >> rest)) lent.pressesHandledByMs = ms;
      continue;
    }
    unsigned code = 0;
    LentSpare spare;
    if (fields >> code >> spare.keysym >> spare.owner.host >> spare.owner.pid >>
            spare.owner.started >> spare.owner.instance >> spare.freeAfterMs &&
        !(fields >> rest) && code >= 8 && code <= 255 && spare.keysym != NoSymbol) {
      spare.code = static_cast<KeyCode>(code);
      lent.spares.push_back(spare);
    }
  }
  return lent;
}

LentSpares readLentSpares(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), propertyAtom(display), 0, 1 << 16,
                         False, XA_STRING, &type, &format, &count, &remaining, &data) != Success)
    return {};
  LentSpares lent;
  if (data && type == XA_STRING && format == 8)
    lent = parseLentSpares(std::string_view(reinterpret_cast<const char*>(data), count));
  if (data) XFree(data);
  return lent;
}

void writeLentSpares(Display* display, const LentSpares& lent) {
  const std::string text = formatLentSpares(lent);
  XChangeProperty(display, DefaultRootWindow(display), propertyAtom(display), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

}  // namespace pelmora
