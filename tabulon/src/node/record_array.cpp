#include "record_array.h"

namespace tabulon {

namespace {

// Setting properties through Node-API one at a time is the slowest part of a
// record read; V8 builds object literals of one shape far faster. This
// function, compiled once for each add-on instance, takes the three parts of
// every value in turn and returns the array of value objects. It names no
// global, so a host's changes to them do not reach it.
constexpr const char* kBuilder = R"((function () {
  const count = arguments.length / 3;
  const values = [];
  for (let i = 0, j = 0; i < count; i++, j += 3) {
    values[i] = { isNull: arguments[j], type: arguments[j + 1], value: arguments[j + 2] };
  }
  return values;
}))";

Napi::Function builder(Napi::Env env) {
  auto* stored = env.GetInstanceData<Napi::FunctionReference>();
  if (stored == nullptr) {
    const Napi::Function compiled = env.RunScript(kBuilder).As<Napi::Function>();
    stored = new Napi::FunctionReference(Napi::Persistent(compiled));
    env.SetInstanceData(stored);
  }
  return stored->Value();
}

}  // namespace

RecordArray::RecordArray(Napi::Env env, size_t fields) : env_(env) { parts_.reserve(3 * fields); }

void RecordArray::add(napi_value isNull, napi_value type, napi_value value) {
  parts_.insert(parts_.end(), {isNull, type, value});
}

Napi::Value RecordArray::make() const {
  return builder(env_).Call(env_.Undefined(), parts_.size(), parts_.data());
}

}  // namespace tabulon
