// When datagrams reached a socket, as the kernel stamped them: for tests and
// benchmarks that check a sender's pace from the receiving end.
#pragma once

#include <sys/socket.h>

#include <cstring>
#include <ctime>
#include <vector>

// Makes the kernel stamp each datagram fd receives; call before they come.
inline bool StampArrivals(int fd) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

// The arrival times (s, wall clock) of up to count datagrams waiting on fd,
// in order; fewer when fewer wait.
inline std::vector<double> ArrivalSeconds(int fd, std::size_t count) {
  std::vector<double> out;
  while (out.size() < count) {
    unsigned char data[64];
    iovec io{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    if (::recvmsg(fd, &m, MSG_DONTWAIT) < 0) break;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec t{};
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        out.push_back(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
      }
    }
  }
  return out;
}
