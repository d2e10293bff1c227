// An IPv4 socket address's host as dotted text, for logs and records.
#pragma once

#include <netinet/in.h>

#include <string>

// "203.0.113.9": the address alone, without the port.
std::string DottedText(const sockaddr_in& address);
