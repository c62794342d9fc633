#pragma once

#include <napi.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "JsonResponse.h"

// Base of every job: runs Execute on a worker-pool thread, forwards progress texts
// to the callback in order, then calls it once with the final envelope.
class BaseAsyncWorker : public Napi::AsyncProgressQueueWorker<char> {
public:
    BaseAsyncWorker(std::string request, Napi::Function& callback);

protected:
    void OnOK() override;
    void OnError(const Napi::Error& error) override;
    void OnProgress(const char* data, size_t size) override;

    // Records a failure; the last one recorded is reported.
    void SetErrorJson(const std::string& message);
    // Queues one progress text without waiting for its delivery.
    void SendInfo(const std::string& message, const ExecutionProgress& progress,
                  ns::eStatus status);
    void EnableVerboseLogging(bool verbose);

    std::string _input;
    nlohmann::json _container;
    std::string _error;

private:
    // Calls the callback with one argument unless the environment is ending.
    void deliver(const std::function<napi_value()>& argument);
};
