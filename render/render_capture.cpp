/*
 * Drives a scripted run of the program and records its screens. ParseKeyScript turns "key@pass"
 * lists into keys, and CaptureHost acts as the host while RunQuelmo runs. RenderRun joins the two
 * between two module resets. Each Delay or HoldPicture copies the screen into one reused Capture
 * and hands it to the consumer. waits_ counts the Delays, and that count decides both when
 * LimitReached leads to Halt(0) and which scripted keys go to the keyboard, whose list, sorted by
 * pass, nextKey_ only walks forward.
 */
#include "render/render_capture.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "app/driver.h"
#include "display/adapter.h"
#include "display/keyboard.h"
#include "play/play.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

struct NamedKey {
  std::string_view name;
  std::vector<std::uint8_t> codes;
};

const std::vector<NamedKey>& NamedKeys() {
  // UP and DOWN push two codes, a 0 followed by the scan code; every other name pushes one.
  static const std::vector<NamedKey> keys = {
      {"ESC", {kKeyEsc}},       {"SPACE", {' '}}, {"UP", {0, kScanUp}},
      {"DOWN", {0, kScanDown}}, {"PLUS", {'+'}},
  };
  return keys;
}

bool SameLetters(std::string_view a, std::string_view b) {
  // The four-iterator std::equal is false when the lengths differ. Only the letters a to z are
  // folded to upper case; every other character is compared as it is.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return upper(x) == upper(y);
  });
}

// The BIOS answers that make DetectAdapter find the given class.
FixedVideoBios BiosForClass(std::uint8_t adapterClass) {
  // VGA and none pass false as the second argument; vesa and any other class fall to the default
  // case.
  switch (adapterClass) {
    case kAdapterVga:
      return FixedVideoBios(0x08, false);
    case kAdapterNone:
      return FixedVideoBios(0x00, false);
    default:
      return FixedVideoBios(0x08, true);
  }
}

}  // namespace

std::optional<std::vector<ScriptedKey>> ParseKeyScript(std::string_view list) {
  std::vector<ScriptedKey> keys;
  std::size_t at = 0;
  while (at < list.size()) {
    // The key is a name followed by "@", or else one character: so "@@2" and ",@2" work too.
    ScriptedKey key;
    const std::string_view rest = list.substr(at);
    for (const NamedKey& named : NamedKeys()) {
      // A name counts only when '@' follows it and its letters match in either case: "space@2" is
      // SPACE, while "s@2" is the letter s.
      if (rest.size() > named.name.size() && rest[named.name.size()] == '@' &&
          SameLetters(rest.substr(0, named.name.size()), named.name)) {
        key.codes = named.codes;
        at += named.name.size();
        break;
      }
    }
    if (key.codes.empty()) {
      // Otherwise the single character is taken as it is, even '@' or ','.
      key.codes = {static_cast<std::uint8_t>(list[at])};
      ++at;
    }
    if (at >= list.size() || list[at] != '@') return std::nullopt;
    ++at;
    const char* first = list.data() + at;
    const char* last = list.data() + list.size();
    auto [end, error] = std::from_chars(first, last, key.pass);
    // Rejects a pass with no digits, a number too large for `pass`, or a pass below 1.
    if (error != std::errc() || end == first || key.pass < 1) return std::nullopt;
    at += static_cast<std::size_t>(end - first);
    keys.push_back(std::move(key));
    if (at < list.size()) {
      // Entries are separated by single commas, and a trailing comma fails. An empty list gives an
      // empty vector, not nullopt.
      if (list[at] != ',' || at + 1 == list.size()) return std::nullopt;
      ++at;
    }
  }
  return keys;
}

std::optional<std::uint8_t> ParseAdapterName(std::string_view name) {
  // Only these exact lowercase names match, so "VGA" gives nullopt.
  if (name == "vesa") return kAdapterVesa;
  if (name == "vga") return kAdapterVga;
  if (name == "none") return kAdapterNone;
  return std::nullopt;
}

CaptureHost::CaptureHost(const RenderSetup& setup, CaptureConsumer consumer)
    : captureLimit_(setup.captureLimit), keys_(setup.keys), consumer_(std::move(consumer)) {
  // The sort is stable, so keys with the same pass keep their script order. QueueKeysOfPass relies
  // on the ascending order to stop at the first later pass.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.pass < b.pass; });
}

void CaptureHost::Delay(std::uint16_t ms) {
  // A last wait that no blank followed.
  if (LimitReached()) Halt(0);
  // For example, on the third Delay waits_ becomes 3, so keys of pass 2 and below are queued after
  // its capture. The first Delay queues none, because passes start at 1.
  ++waits_;
  TakeCapture(ms, false);
  // Under FLASHING the blank after the last wait belongs to it: the run stops after that.
  const bool blankFollows = ThePlayer.frameCount != 0 && ThePlayer.effects.Has(Effect::Flashing);
  if (LimitReached() && !blankFollows) Halt(0);
  // This wait belongs to pass waits_ - 1; its command read comes next.
  QueueKeysOfPass(waits_ - 1);
}

void CaptureHost::HoldPicture() {
  TakeCapture(kCaptureBlankHoldMs, true);
  if (LimitReached()) Halt(0);
}

void CaptureHost::WaitForInput(int /*ms*/) {
  // When the program asks for input before the next pass is reached, that pass's keys are pushed
  // early; with no keys left, Esc is pushed. The timeout is ignored.
  if (nextKey_ < keys_.size()) {
    QueueKeysOfPass(keys_[nextKey_].pass);
  } else {
    KeyboardPushChar(kKeyEsc);
  }
}

void CaptureHost::TakeCapture(std::uint16_t ms, bool blank) {
  const Screen& screen = GfxScreen();
  ++capture_.number;
  capture_.mode = GfxGetMode();
  capture_.width = screen.width;
  capture_.height = screen.height;
  // capture_ is reused for every capture, and `direct` is cleared when the screen holds none, so
  // bytes from an earlier picture never carry over.
  capture_.pixels.assign(screen.pixels.begin(), screen.pixels.end());
  capture_.registers = screen.registers;
  if (screen.HoldsDirect()) {
    capture_.direct.assign(screen.direct.begin(), screen.direct.end());
  } else {
    capture_.direct.clear();
  }
  capture_.delayMs = ms;
  capture_.blank = blank;
  capture_.windowX = ThePlayer.windowX;
  capture_.windowY = ThePlayer.windowY;
  capture_.scaled = screen.scaled;
  // A consumer that returns false has that fact recorded for the outcome, and Halt(0) is called.
  if (consumer_ && !consumer_(capture_)) {
    consumerStopped_ = true;
    Halt(0);
  }
}

bool CaptureHost::LimitReached() const {
  if (captureLimit_) return waits_ >= *captureLimit_;
  // The frame list is built after the loading screen: until then there is no default limit.
  if (ThePlayer.frameCount == 0) return false;
  // With no limit given, a list of 10 frames allows 11 waits.
  return static_cast<std::size_t>(waits_) >= ThePlayer.frameCount + 1;
}

void CaptureHost::QueueKeysOfPass(int pass) {
  while (nextKey_ < keys_.size() && keys_[nextKey_].pass <= pass) {
    KeyboardPushCodes(keys_[nextKey_].codes);
    ++nextKey_;
  }
}

RenderOutcome RenderRun(const RenderSetup& setup, const CaptureConsumer& consumer) {
  CaptureHost host(setup, consumer);
  // Each run starts from, and leaves, every module reset.
  ResetModules();
  RenderOutcome outcome;
  const FixedVideoBios bios = BiosForClass(setup.adapterClass);
  {
    const HostInUse hostInUse(host);
    outcome.exitCode = RunQuelmo(setup.words, bios);
  }
  ResetModules();
  outcome.captures = host.Captures();
  outcome.consumerStopped = host.ConsumerStopped();
  return outcome;
}

std::vector<Capture> RenderRunCollect(const RenderSetup& setup, RenderOutcome* outcome) {
  std::vector<Capture> captures;
  // Every capture is copied into the vector, and this consumer never stops the run.
  RenderOutcome result = RenderRun(setup, [&captures](const Capture& capture) {
    captures.push_back(capture);
    return true;
  });
  if (outcome != nullptr) *outcome = result;
  return captures;
}

}  // namespace quelmo
