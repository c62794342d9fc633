#pragma once

// Ends the add-on's servers with the environment that started them: Node joins its
// worker-pool threads before the process ends, and a Worker's environment waits for
// its jobs before it goes away, so a server loop would hold either for ever.
// A listener on the environment's process "exit" event (which runs before that join)
// stops its servers; on the main thread it stops those of every Worker too, since the
// whole process is ending. A Worker that ends without that event (terminated, or
// stopped by the main thread) is noticed by EnvironmentWatch. Each waits a few seconds
// for the servers to end.

#include <napi.h>

#include <memory>

#include "ServerStop.h"

// Called once per environment when the add-on loads.
void stopServersOnHostExit(Napi::Env env);

// The stop of the servers that env starts.
std::shared_ptr<ServerStop> serverStopOf(Napi::Env env);

// Whether env is ending: no job may call into its JavaScript any more.
bool hostEnding(Napi::Env env);

// Stops the servers of stop as an exiting host does, and waits for them a few seconds.
void endServers(ServerStop& stop);
