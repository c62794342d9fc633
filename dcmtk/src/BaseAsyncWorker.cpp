/*
 * Bridges a job's worker-thread results to its JavaScript callback. A subclass's Execute fills
 * _container or records _error, and SendInfo queues progress texts that OnProgress passes on in
 * order. OnOK then sends one final text. Every call into JavaScript goes through deliver, which
 * drops it once the environment is ending.
 */
#include "BaseAsyncWorker.h"

#include "HostExit.h"
#include "LogFile.h"

#include <utility>

BaseAsyncWorker::BaseAsyncWorker(std::string request, Napi::Function& callback)
    : Napi::AsyncProgressQueueWorker<char>(callback, "generic",
                                           Napi::Object::New(callback.Env())),
      _input(std::move(request))
{
    setToolkitLogLevel(false);
}

void BaseAsyncWorker::OnOK()
{
    // An error recorded by SetErrorJson wins over any collected data; otherwise the container is
    // moved into the success envelope.
    const std::string text = _error.empty()
        ? ns::createJsonResponse(ns::SUCCESS, "request succeeded", std::move(_container))
        : _error;
    deliver([&] { return Napi::String::New(Env(), text); });
}

void BaseAsyncWorker::OnError(const Napi::Error& error)
{
    // The base class reports the error to the callback; skipping it while the host ends keeps that
    // call out of a dying environment.
    if (!hostEnding(Env())) Napi::AsyncProgressQueueWorker<char>::OnError(error);
}

void BaseAsyncWorker::OnProgress(const char* data, size_t size)
{
    deliver([&] { return Napi::String::New(Env(), data, size); });
}

void BaseAsyncWorker::deliver(const std::function<napi_value()>& argument)
{
    // An ending environment (a host or Worker that exits) runs no more JavaScript.
    if (hostEnding(Env())) return;
    Napi::HandleScope scope(Env());
    Callback().Call(Env().Undefined(), {argument()});
}

void BaseAsyncWorker::SetErrorJson(const std::string& message)
{
    _error = ns::createJsonResponse(ns::FAILURE, message, nullptr);
}

void BaseAsyncWorker::SendInfo(const std::string& message, const ExecutionProgress& progress,
                               ns::eStatus status)
{
    const std::string text = ns::createJsonResponse(status, message, nullptr);
    progress.Send(text.data(), text.size());
}

void BaseAsyncWorker::EnableVerboseLogging(bool verbose) { setToolkitLogLevel(verbose); }
