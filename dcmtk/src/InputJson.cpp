/*
 * Turns a request's JSON text into sInput and tolerates missing or mistyped members: each reader
 * looks a key up only in an object and leaves its target at the default when the value does not
 * fit. Only invalid JSON, thrown by json::parse, escapes parseInputJson. Conversion errors in
 * identities and in the quality are caught where they are read. queryRetrieveRequestFailure then
 * applies the checks that find, get and move share.
 */
#include "InputJson.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace ns {

namespace {

using nlohmann::json;

const json* member(const json& value, const std::string& key)
{
    // A non-object value, null included, has no members, so every reader sees the key as absent.
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Keeps the low 32 bits and reads them as signed: 4294967297 gives 1, and 4294967295 gives -1.
int32_t lowBits(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int64_t truncated(double v)
{
    constexpr double limit = 9.2e18;  // inside the int64 range
    // Written as negations so that NaN, which fails every comparison, lands here and yields the
    // minimum. Infinities and values beyond ±9.2e18 are clamped before the cast.
    if (!(v > -limit)) return std::numeric_limits<int64_t>::min();
    if (!(v < limit)) return std::numeric_limits<int64_t>::max();
    // Truncates toward zero: -3.9 becomes -3, and 3.9 becomes 3.
    return static_cast<int64_t>(std::trunc(v));
}

// The integer a member holds, or none; a text that is not a number throws.
std::optional<int> readInt(const json& value, const std::string& key)
{
    const json* m = member(value, key);
    if (!m) return std::nullopt;
    if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
    if (m->is_number_float()) return lowBits(truncated(m->get<double>()));
    if (m->is_number_unsigned()) return lowBits(static_cast<int64_t>(m->get<uint64_t>()));
    if (m->is_number_integer()) return lowBits(m->get<int64_t>());
    // std::stoi reads a leading number and ignores the rest ("12abc" gives 12); text with no
    // number throws std::invalid_argument, and a number beyond int throws std::out_of_range.
    if (m->is_string()) return std::stoi(m->get<std::string>());
    return std::nullopt;
}

std::string readText(const json& value, const std::string& key)
{
    const json* m = member(value, key);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

void readText(const json& request, const char* key, std::string& target)
{
    target = readText(request, key);
}

void readFlag(const json& request, const char* key, bool& target)
{
    const json* m = member(request, key);
    if (m && m->is_boolean()) target = m->get<bool>();
}

void readIdent(const json& request, const char* key, sIdent& target)
{
    const json* m = member(request, key);
    if (!m) return;
    try {
        sIdent ident;
        from_json(*m, ident);
        // Assigned only after a complete read, so a throw keeps target as it was.
        target = ident;
    } catch (const std::exception&) {
        // A port text that is not a number drops the whole identity.
    }
}

// Arrays give their elements, objects their values in key order, null nothing,
// any other value itself. The first element that cannot be read ends the list.
template <typename T>
void readList(const json& request, const char* key, std::vector<T>& target)
{
    const json* m = member(request, key);
    if (!m) return;
    const json list = *m;
    for (const json& element : list) {
        try {
            T item;
            from_json(element, item);
            target.push_back(item);
        } catch (const std::exception&) {
            break;
        }
    }
}

void readQuality(const json& request, int& target)
{
    try {
        if (auto quality = readInt(request, "lossyQuality")) target = *quality;
    } catch (const std::exception&) {
        // Not a number: keep the default quality.
    }
}

}  // namespace

int toInt(const json& value, const std::string& key) { return readInt(value, key).value_or(-1); }

void from_json(const json& value, sIdent& ident)
{
    ident.aet = readText(value, "aet");
    ident.ip = readText(value, "ip");
    // A missing or non-numeric port becomes -1, which isUsable rejects.
    ident.port = toInt(value, "port");
}

void from_json(const json& value, sTag& tag)
{
    tag.key = readText(value, "key");
    tag.value = readText(value, "value");
}

bool isUsable(const sIdent& ident)
{
    return !ident.aet.empty() && !ident.ip.empty() && ident.port > 0;
}

std::string queryRetrieveRequestFailure(const sInput& input)
{
    if (input.tags.empty()) return "Tags not set";
    if (!isUsable(input.source)) return "Source not set";
    if (!isUsable(input.target)) return "Target not set";
    if (input.target.port > 65535) return "Target port out of range";
    return std::string();
}

sInput parseInputJson(const std::string& text)
{
    // A valid document that is not an object still parses, and then every member keeps its
    // default.
    const json request = json::parse(text);
    sInput input;
    readIdent(request, "source", input.source);
    readIdent(request, "target", input.target);
    readText(request, "destination", input.destination);
    readText(request, "storagePath", input.storagePath);
    readText(request, "sourcePath", input.sourcePath);
    readText(request, "netTransferPrefer", input.netTransferPrefer);
    readText(request, "netTransferPropose", input.netTransferPropose);
    readText(request, "writeTransfer", input.writeTransfer);
    readText(request, "charset", input.charset);
    readList(request, "tags", input.tags);
    readList(request, "peers", input.peers);
    readFlag(request, "permissive", input.permissive);
    readFlag(request, "verbose", input.verbose);
    readFlag(request, "storeOnly", input.storeOnly);
    readFlag(request, "writeFile", input.writeFile);
    readFlag(request, "enableRecompression", input.enableRecompression);
    // A boolean quality reads as 1 or 0, and a value that readInt cannot use at all leaves the
    // default of 80.
    readQuality(request, input.lossyQuality);
    return input;
}

}  // namespace ns
