// What the fake UDP peers of the tests share: a bound socket, a send, and a
// loop that hands each datagram to its handler until an eventfd wakes it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/unique_fd.h"

namespace udp_serving {

// A UDP socket bound to address and port (0: any free one); throws when it cannot be had.
inline UniqueFd BoundSocket(const char* address, int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) throw std::runtime_error("fake UDP peer: socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error(std::string("fake UDP peer: cannot bind ") + address);
  }
  return fd;
}

inline void SendTo(int fd, const std::vector<unsigned char>& bytes, const sockaddr_in& to) {
  ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Reads datagrams of socket until wake is readable or handle returns false.
// handle(data, length, from) gets each datagram, up to 64 KiB.
template <typename Handle>
void Serve(int socket, int wake, Handle handle) {
  std::vector<unsigned char> datagram(65536);
  for (;;) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(socket, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) continue;
    if (!handle(datagram.data(), static_cast<std::size_t>(n), from)) return;
  }
}

}  // namespace udp_serving
