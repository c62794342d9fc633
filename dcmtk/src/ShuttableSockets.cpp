/*
 * Keeps the listed socket numbers under one mutex, so add, remove and shutAll never interleave.
 */
#include "ShuttableSockets.h"

#include <sys/socket.h>

void ShuttableSockets::add(int socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // After shutAll, a socket is shut on arrival yet still listed.
    if (shut_) ::shutdown(socket, SHUT_RDWR);
    sockets_.insert(socket);
}

void ShuttableSockets::remove(int socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(socket);
}

void ShuttableSockets::shutAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    shut_ = true;
    for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
}
