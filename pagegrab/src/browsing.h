// What every command does to find its scanners.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices.h"

namespace pagegrab {

// Scanners at every kind of location: local, shared, Bonjour and Bluetooth.
std::uint32_t makeBrowsedMask();

// Makes `delegate` the browser's delegate, sets the browsed mask and starts browsing.
void startBrowsing(platform::DeviceBrowser& browser, std::weak_ptr<platform::DeviceBrowserDelegate> delegate);

// The text that names a scanner on the command line: its UUID, else its
// persistent identifier, else its name, else the empty text. Bytes that are
// no UTF-8 become U+FFFD, as they are in the list.
std::string deviceIdentifier(const platform::Device& device);

// The device's name as listed and matched; empty when it has none.
std::string deviceName(const platform::Device& device);

}  // namespace pagegrab
