// The IPv4 socket address the master's sockets bind.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

// bind ("127.0.0.1") and port as a socket address; no value, with a reason
// in `error`, when bind is not dotted IPv4.
std::optional<sockaddr_in> BindAddress(const std::string& bind, int port, std::string& error);
