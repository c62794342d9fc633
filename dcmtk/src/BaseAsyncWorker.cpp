#include "BaseAsyncWorker.h"

#include "LogFile.h"

BaseAsyncWorker::BaseAsyncWorker(std::string request, Napi::Function& callback)
    : Napi::AsyncProgressQueueWorker<char>(callback, "generic",
                                           Napi::Object::New(callback.Env())),
      _input(std::move(request))
{
    setToolkitLogLevel(false);
}

void BaseAsyncWorker::OnOK()
{
    Napi::HandleScope scope(Env());
    const std::string text = _error.empty()
        ? ns::createJsonResponse(ns::SUCCESS, "request succeeded", _container)
        : _error;
    Callback().Call(Env().Undefined(), {Napi::String::New(Env(), text)});
}

void BaseAsyncWorker::OnProgress(const char* data, size_t size)
{
    Napi::HandleScope scope(Env());
    Callback().Call(Env().Undefined(), {Napi::String::New(Env(), data, size)});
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
