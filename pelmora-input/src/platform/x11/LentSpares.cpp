#include "LentSpares.h"

#include <X11/Xatom.h>

#include <sstream>

namespace pelmora {
namespace {

constexpr std::string_view kPropertyPrefix = "_PELMORA_INPUT_SPARES ";

std::string ownerText(const SpareOwner& owner) {
  return owner.host + ' ' + std::to_string(owner.pid) + ' ' + std::to_string(owner.started) + ' ' +
         std::to_string(owner.instance);
}

}  // namespace

std::string formatSpareRecord(const SpareRecord& record) {
  std::ostringstream text;
  text << "owner " << ownerText(record.owner) << '\n' << "handled " << record.handledMs << '\n';
  for (const LentSpare& spare : record.spares) {
    text << unsigned{spare.code} << ' ' << spare.keysym << ' ' << spare.freeAfterMs;
    for (const AwaitedPresses& awaited : spare.awaited) text << ' ' << awaited.window << ' ' << awaited.stamp;
    text << '\n';
  }
  return text.str();
}

std::optional<SpareRecord> parseSpareRecord(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line, word, rest;
  if (!std::getline(lines, line)) return std::nullopt;
  SpareRecord record;
  std::istringstream ownerFields(line);
  if (!(ownerFields >> word >> record.owner.host >> record.owner.pid >> record.owner.started >>
        record.owner.instance) ||
      word != "owner" || ownerFields >> rest)
    return std::nullopt;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    if (line.rfind("handled ", 0) == 0) {
      std::int64_t handledMs = 0;
      if (fields >> word >> handledMs && !(fields >> rest)) record.handledMs = handledMs;
      continue;
    }
    unsigned code = 0;
    LentSpare spare;
    if (!(fields >> code >> spare.keysym >> spare.freeAfterMs) || code < 8 || code > 255 ||
        spare.keysym == NoSymbol)
      continue;
    std::vector<unsigned long long> pairs;
    for (unsigned long long number; fields >> number;) pairs.push_back(number);
    fields.clear();
    if (fields >> rest || pairs.size() % 2 != 0) continue;
    for (std::size_t i = 0; i < pairs.size(); i += 2)
      spare.awaited.push_back(AwaitedPresses{static_cast<Window>(pairs[i]), pairs[i + 1]});
    spare.code = static_cast<KeyCode>(code);
    record.spares.push_back(std::move(spare));
  }
  return record;
}

SpareRecords::SpareRecords(Display* display, const SpareOwner& owner) : display_(display), owner_(owner) {}

void SpareRecords::learnNames(const std::vector<Atom>& properties) {
  std::vector<Atom> unknown;
  for (Atom property : properties)
    if (!recordAtoms_.count(property)) unknown.push_back(property);
  if (unknown.empty()) return;
  std::vector<char*> names(unknown.size(), nullptr);
  const bool named = XGetAtomNames(display_, unknown.data(), static_cast<int>(unknown.size()), names.data());
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    if (named && names[i])
      recordAtoms_[unknown[i]] = std::string_view(names[i]).substr(0, kPropertyPrefix.size()) == kPropertyPrefix;
    if (names[i]) XFree(names[i]);
  }
}

std::vector<SpareRecords::Listed> SpareRecords::readOthers() {
  int count = 0;
  Atom* properties = XListProperties(display_, DefaultRootWindow(display_), &count);
  std::vector<Atom> atoms(properties, properties + (properties ? count : 0));
  if (properties) XFree(properties);

  learnNames(atoms);

  std::vector<Listed> others;
  for (Atom property : atoms) {
    const auto known = recordAtoms_.find(property);
    if (property == ownProperty_ || known == recordAtoms_.end() || !known->second) continue;
    Atom type = None;
    int format = 0;
    unsigned long length = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 1 << 16, False, XA_STRING,
                           &type, &format, &length, &remaining, &data) != Success)
      continue;
    // Deleted since it was listed: no data.
    if (data && type == XA_STRING && format == 8)
      if (auto record = parseSpareRecord(std::string_view(reinterpret_cast<const char*>(data), length)))
        others.push_back(Listed{property, std::move(*record)});
    if (data) XFree(data);
  }
  return others;
}

// The property is named only when first written: the server keeps every name for good.
void SpareRecords::writeOwn(std::int64_t handledMs, const std::vector<LentSpare>& spares) {
  const std::string text = formatSpareRecord(SpareRecord{owner_, handledMs, spares});
  if (text == written_) return;
  written_ = text;
  if (ownProperty_ == None)
    ownProperty_ = XInternAtom(display_, (std::string(kPropertyPrefix) + ownerText(owner_)).c_str(), False);
  XChangeProperty(display_, DefaultRootWindow(display_), ownProperty_, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void SpareRecords::removeOwn() {
  if (written_.empty()) return;
  written_.clear();
  remove(ownProperty_);
}

void SpareRecords::remove(Atom property) { XDeleteProperty(display_, DefaultRootWindow(display_), property); }

}  // namespace pelmora
