// The endpoint a query goes to, as a number: two spellings of one server
// ("1.2.3.04:27015" and "1.2.3.4:27015") are one key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// An IPv4 address in host order and the port's low 16 bits, as the queries send to them.
std::uint64_t EndpointKey(std::uint32_t address, int port);
// The address as inet_aton reads it (the forms the queries take); nothing
// when it does not convert, which no query can reach.
std::optional<std::uint64_t> EndpointKey(const std::string& address, int port);
