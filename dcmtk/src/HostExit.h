#pragma once

// Ends the add-on's servers when the host process exits: Node joins its worker-pool
// threads before the process ends, and a server loop would hold its thread for ever.
// A listener on the host's process "exit" event, which runs before that join, stops
// the servers of its environment and waits a few seconds for them to end.

#include <napi.h>

#include <memory>

#include "ServerStop.h"

// Called once per environment when the add-on loads.
void stopServersOnHostExit(Napi::Env env);

// The stop of the servers that env starts.
std::shared_ptr<ServerStop> serverStopOf(Napi::Env env);
