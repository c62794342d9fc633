#include "uuid.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

namespace uuid {
namespace {

// The whole engine state comes from the random device, so that runs and
// machines do not share a few seed-determined sequences.
std::mt19937 seededEngine()
{
    std::random_device device("/dev/urandom");
    std::array<std::mt19937::result_type, std::mt19937::state_size> seedData;
    std::generate(seedData.begin(), seedData.end(), std::ref(device));
    std::seed_seq seeds(seedData.begin(), seedData.end());
    return std::mt19937(seeds);
}

std::mutex generatorMutex;
std::mt19937 engine = seededEngine();
std::uniform_int_distribution<int> anyDigit(0, 15);
std::uniform_int_distribution<int> variantDigit(8, 11);

void appendDigits(std::stringstream& out, int count)
{
    for (int i = 0; i < count; ++i) out << anyDigit(engine);
}

}  // namespace

std::string generate_uuid_v4()
{
    std::lock_guard<std::mutex> lock(generatorMutex);
    std::stringstream out;
    out << std::hex;
    appendDigits(out, 8);
    out << "-";
    appendDigits(out, 4);
    out << "-4";
    appendDigits(out, 3);
    out << "-";
    out << variantDigit(engine);
    appendDigits(out, 3);
    out << "-";
    appendDigits(out, 12);
    return out.str();
}

}  // namespace uuid
