/*
 * Drives InputSimulator against a recording sink and compares the JSON lines it wrote. Each
 * simulator lives in its own block, so its destructor's releases are recorded before the lines are
 * read. ManualClock lets the click-count test step time exactly. FailingSink wraps the recording
 * sink so calls can be made to fail and the simulator's error messages and held state can be
 * checked.
 */
#include "core/InputSimulator.h"

#include <gtest/gtest.h>

#include "RecordedEvents.h"
#include "core/InputErrors.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test::RecordedEvents;
using Lines = std::vector<std::string>;

// A clock the test moves by hand.
struct ManualClock {
  // Starts at the clock's epoch and moves only when a test adds to it; the returned lambda
  // captures this object, so it must outlive the simulator that uses it.
  ClickCounter::TimePoint now{};
  InputSimulator::Clock function() {
    return [this] { return now; };
  }
};

// Passes events to a recording sink until told to fail them; fails the text
// "explained" with a reason.
class FailingSink : public EventSink {
 public:
  // Holds failing by reference, so the test can flip its own bool to switch failures on or off
  // while the sink is owned by the simulator.
  FailingSink(std::unique_ptr<EventSink> inner, const bool& failing)
      : inner_(std::move(inner)), failing_(failing) {}
  PointerState pointerState() override { return inner_->pointerState(); }
  bool postKey(const Key& k, Direction d, EventFlags f) override {
    return !failing_ && inner_->postKey(k, d, f);
  }
  bool postText(std::string_view t) override {
    // Only this text while failing throws instead of returning false, which lets the test check
    // that the exception's reason is appended to the simulator's message.
    if (failing_ && t == "explained") throw PostFailure("the client did not answer");
    return !failing_ && inner_->postText(t);
  }
  bool postPointerMove(Point p, PointerMoveKind k, EventFlags f) override {
    return !failing_ && inner_->postPointerMove(p, k, f);
  }
  bool postButton(MouseButton b, Direction d, Point p, int c, EventFlags f) override {
    return !failing_ && inner_->postButton(b, d, p, c, f);
  }
  bool postScroll(ScrollAxis a, std::int32_t l, EventFlags f) override {
    return !failing_ && inner_->postScroll(a, l, f);
  }

 private:
  std::unique_ptr<EventSink> inner_;
  const bool& failing_;
};

// A press counts up only if it comes strictly less than the interval after the same button's
// previous press. At 499 ms the second Left press gets 2; after a further 500 ms it falls back to
// 1. A release carries its press's count even when it comes past the interval. Right keeps its own
// count, so it starts at 1.
TEST(InputSimulator, CountsClicksWithinTheDoubleClickIntervalPerButton) {
  RecordedEvents recorded;
  ManualClock clock;
  {
    InputSimulator input(recorded.sink(), 500ms, clock.function());
    input.mouseButton(MouseButton::Left, Direction::Press);
    input.mouseButton(MouseButton::Left, Direction::Release);
    clock.now += 499ms;
    input.mouseButton(MouseButton::Left, Direction::Press);
    input.mouseButton(MouseButton::Right, Direction::Press);  // its own count
    clock.now += 500ms;                                       // exactly the interval: too late
    input.mouseButton(MouseButton::Left, Direction::Release);
    input.mouseButton(MouseButton::Left, Direction::Press);
    input.mouseButton(MouseButton::Left, Direction::Release);
    input.mouseButton(MouseButton::Right, Direction::Release);
  }
  EXPECT_EQ(recorded.lines(),
            (Lines{
                R"({"type":"leftMouseDown","button":0,"x":0,"y":0,"clickCount":1,"flags":0})",
                R"({"type":"leftMouseUp","button":0,"x":0,"y":0,"clickCount":1,"flags":0})",
                R"({"type":"leftMouseDown","button":0,"x":0,"y":0,"clickCount":2,"flags":0})",
                R"({"type":"rightMouseDown","button":1,"x":0,"y":0,"clickCount":1,"flags":0})",
                R"({"type":"leftMouseUp","button":0,"x":0,"y":0,"clickCount":2,"flags":0})",
                R"({"type":"leftMouseDown","button":0,"x":0,"y":0,"clickCount":1,"flags":0})",
                R"({"type":"leftMouseUp","button":0,"x":0,"y":0,"clickCount":1,"flags":0})",
                R"({"type":"rightMouseUp","button":1,"x":0,"y":0,"clickCount":1,"flags":0})",
            }));
}

// The Shift press carries 131072 and, once Command is held too, events carry 1179648, which is
// 131072 + 1048576. Text is always recorded with flags 0. A key's own release already leaves its
// flag out: Shift's keyUp shows only 1048576. Scrolling -2 horizontally is recorded as wheel2 2,
// with the sign flipped.
TEST(InputSimulator, PutsHeldModifiersOnEveryEventButText) {
  RecordedEvents recorded;
  {
    InputSimulator input(recorded.sink(), 500ms);
    input.key(NamedKey::Shift, Direction::Press);
    input.key(NamedKey::Command, Direction::Press);
    input.key('a', Direction::Press);
    input.text("x");
    input.moveMouse({3, 4});
    input.mouseButton(MouseButton::Middle, Direction::Press);
    input.mouseButton(MouseButton::Middle, Direction::Release);
    input.scroll(-2, ScrollAxis::Horizontal);
    input.key('a', Direction::Release);
    input.key(NamedKey::Shift, Direction::Release);
    input.key(NamedKey::Command, Direction::Release);
  }
  EXPECT_EQ(recorded.lines(),
            (Lines{
                R"({"type":"keyDown","keyCode":56,"flags":131072})",
                R"({"type":"keyDown","keyCode":55,"flags":1179648})",
                R"({"type":"keyDown","keyCode":0,"flags":1179648})",
                R"({"type":"text","text":"x","flags":0})",
                R"({"type":"mouseMoved","x":3,"y":4,"flags":1179648})",
                R"({"type":"otherMouseDown","button":2,"x":3,"y":4,"clickCount":1,"flags":1179648})",
                R"({"type":"otherMouseUp","button":2,"x":3,"y":4,"clickCount":1,"flags":1179648})",
                R"({"type":"scrollWheel","unit":"line","wheelCount":2,"wheel1":0,"wheel2":2,"flags":1179648})",
                R"({"type":"keyUp","keyCode":0,"flags":1179648})",
                R"({"type":"keyUp","keyCode":56,"flags":1048576})",
                R"({"type":"keyUp","keyCode":55,"flags":0})",
            }));
}

// Five explicit calls make five lines, and destruction adds three more: the held Right button
// first, then the keys still held in reverse press order ('c', keyCode 8, then Control, keyCode
// 59). 'v' was already released and is not released again. Control's flag 262144 stays on until
// its own keyUp.
TEST(InputSimulator, ReleasesHeldButtonsThenKeysInReverseOrderWhenDestroyed) {
  RecordedEvents recorded;
  {
    InputSimulator input(recorded.sink(), 500ms);
    input.key(NamedKey::Control, Direction::Press);
    input.key('c', Direction::Press);
    input.key('v', Direction::Press);
    input.key('v', Direction::Release);
    input.mouseButton(MouseButton::Right, Direction::Press);
  }
  const Lines lines = recorded.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(Lines(lines.begin() + 5, lines.end()),
            (Lines{
                R"({"type":"rightMouseUp","button":1,"x":0,"y":0,"clickCount":1,"flags":262144})",
                R"({"type":"keyUp","keyCode":8,"flags":262144})",
                R"({"type":"keyUp","keyCode":59,"flags":0})",
            }));
}

// Every failed call must throw InputError whose message names the operation. It must also leave
// nothing marked as held. Otherwise the later scroll would carry Shift's flag, and destruction
// would record releases.
TEST(InputSimulator, FailedEventsChangeNothingHeldAndNameTheirOperation) {
  RecordedEvents recorded;
  bool failing = true;
  {
    InputSimulator input(std::make_unique<FailingSink>(recorded.sink(), failing), 500ms);
    struct Case {
      std::function<void()> call;
      const char* message;
    };
    const Case cases[] = {
        {[&] { input.key(NamedKey::Shift, Direction::Press); },
         "simulating input failed: (failed creating event to press the key)"},
        {[&] { input.key(NamedKey::Shift, Direction::Release); },
         "simulating input failed: (failed creating event to release the key)"},
        {[&] { input.text("a"); }, "simulating input failed: (failed creating event to enter the text)"},
        {[&] { input.text("explained"); },
         "simulating input failed: (failed creating event to enter the text: the client did not answer)"},
        {[&] { input.moveMouse({1, 1}); },
         "simulating input failed: (failed creating event to move the mouse)"},
        {[&] { input.mouseButton(MouseButton::Left, Direction::Press); },
         "simulating input failed: (failed creating event to enter mouse button)"},
        {[&] { input.scroll(1, ScrollAxis::Vertical); },
         "simulating input failed: (failed creating event to scroll)"},
    };
    // ADD_FAILURE runs only if the call returned normally; a thrown InputError skips it and its
    // message is compared instead.
    for (const Case& c : cases) {
      try {
        c.call();
        ADD_FAILURE() << "no error for " << c.message;
      } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
    // With failures off, this scroll is the first event that reaches the recording sink, so it
    // must be the only recorded line.
    failing = false;
    input.scroll(1, ScrollAxis::Vertical);  // no Shift flag: its press failed
  }
  // Nothing was held, so nothing is released at the end.
  EXPECT_EQ(recorded.lines(),
            (Lines{R"({"type":"scrollWheel","unit":"line","wheelCount":1,"wheel1":-1,"flags":0})"}));
}

// Moving while Left or Right is held is recorded as a drag of that button; Middle still gives a
// plain move. With Right and Left both held, Left's drag wins.
TEST(InputSimulator, MovesAsDragsWhileTheSystemReportsAButtonHeld) {
  struct Case {
    std::vector<MouseButton> held;
    const char* type;
  };
  const Case cases[] = {
      {{}, "mouseMoved"},
      {{MouseButton::Middle}, "mouseMoved"},
      {{MouseButton::Left}, "leftMouseDragged"},
      {{MouseButton::Right}, "rightMouseDragged"},
      {{MouseButton::Right, MouseButton::Left}, "leftMouseDragged"},
  };
  for (const Case& c : cases) {
    RecordedEvents recorded;
    {
      InputSimulator input(recorded.sink(), 500ms);
      for (MouseButton button : c.held) input.mouseButton(button, Direction::Press);
      input.moveMouse({7, 8});
    }
    const Lines lines = recorded.lines();
    // Each press writes one line before the move, so the move is the line at index held.size().
    EXPECT_EQ(lines.at(c.held.size()),
              std::string(R"({"type":")") + c.type + R"(","x":7,"y":8,"flags":0})");
  }
}

}  // namespace
}  // namespace pelmora
