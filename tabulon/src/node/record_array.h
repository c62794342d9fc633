#pragma once
#include <napi.h>

#include <vector>

namespace tabulon {

// Collects the value objects of one record, { isNull, type, value } in field
// order, and makes the JavaScript array of them.
class RecordArray {
 public:
  RecordArray(Napi::Env env, size_t fields);

  void add(napi_value isNull, napi_value type, napi_value value);
  Napi::Value make() const;

 private:
  Napi::Env env_;
  std::vector<napi_value> parts_;
};

}  // namespace tabulon
