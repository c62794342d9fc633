#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace pelmora {

// The server repeats a key that stays down past its repeat delay. A server that
// falls behind between a press sent through XTest and its release would repeat
// the key, and a character would arrive twice; a key held through an instance
// would repeat too, which posted key events never do.
//
// So the XTest keyboard this connection sends through gets the RepeatKeys
// control off before keys go out, and the server turns it back on when the
// connection closes, however the process ends. Other keyboards keep repeating.
// The master keyboard takes a keyboard's controls when that keyboard's events
// start after another's: it may go on repeating XTest keys until then if another
// XTest client typed last, before any instance turned the control off.
class XTestKeyRepeat {
 public:
  // Reads the control and asks for the server's notices of its changes.
  explicit XTestKeyRepeat(Display* display);

  // Before keys are sent: turns the control off when it is on, once the server
  // has taken the request to turn it back on at the connection's close. Another
  // client may turn it on in between (another instance's connection closing,
  // `xset r on`): its notice says so.
  void keepOff();

 private:
  // Takes the notices that came of changes to the control.
  void takeNotices();

  Display* display_;
  int xkbOpcode_ = 0;
  int xkbEvent_ = -1;
  std::optional<int> keyboard_;  // the XTest keyboard's input device id
  bool repeating_ = false;
  bool restoredAtClose_ = false;
};

}  // namespace pelmora
