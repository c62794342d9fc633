#include "createInputSimulator.h"

#include "SystemSettings.h"
#include "core/InputErrors.h"
#include "record/RecordingEventSink.h"
#include "x11/X11EventSink.h"

namespace pelmora {

std::unique_ptr<InputSimulator> createInputSimulator() {
  if (!accessibilityPermitted())
    throw InitError("the application does not have the permission to simulate input");
  const auto interval = doubleClickInterval();
  std::unique_ptr<EventSink> sink;
  if (const auto path = recordingPath())
    sink = RecordingEventSink::open(*path);
  else
    sink = std::make_unique<X11EventSink>();
  return std::make_unique<InputSimulator>(std::move(sink), interval);
}

}  // namespace pelmora
