#include "EventFlags.h"

namespace pelmora {

EventFlags modifierFlag(const Key& key) {
  const NamedKey* named = std::get_if<NamedKey>(&key);
  if (!named) return 0;
  switch (*named) {
    case NamedKey::Shift: return kFlagShift;
    case NamedKey::Control: return kFlagControl;
    case NamedKey::Option: return kFlagOption;
    case NamedKey::Command: return kFlagCommand;
    case NamedKey::CapsLock: return kFlagCapsLock;
    default: return 0;
  }
}

}  // namespace pelmora
