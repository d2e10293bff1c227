// The TCP listing changed in place: after any series of inserts and removes
// it sends what a listing built afresh from the same servers sends, and a
// download under way goes on correctly across the changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "master/master_protocol.h"
#include "tools/tarnwick-master/tcp_listing.h"

namespace {

std::vector<std::string> Walk(const TcpListing& listing) {
  std::vector<std::string> records;
  TcpListing::Position at = 0;
  while (const std::string* record = listing.Next(at)) records.push_back(*record);
  return records;
}

std::string Wire(const ServerAddress& server) {
  return WireMessage(ServerRecordText(server.address.c_str(), server.port));
}

TEST(TcpListing, ChangedInPlaceItSendsWhatOneBuiltAfreshSends) {
  std::mt19937 random(20261217);
  // Few distinct servers, so that inserts of listed ones and removes of
  // missing ones happen often.
  auto pick = [&] {
    return ServerAddress{"10.0." + std::to_string(random() % 4) + "." + std::to_string(random() % 16),
                         27015 + static_cast<int>(random() % 3)};
  };
  TcpListing listing;
  std::vector<ServerAddress> model;  // in the order added, as the store keeps them
  for (int step = 0; step < 5000; ++step) {
    const ServerAddress server = pick();
    const auto found = std::find_if(model.begin(), model.end(), [&](const ServerAddress& s) {
      return s.address == server.address && s.port == server.port;
    });
    if (random() % 3 == 0) {
      EXPECT_EQ(listing.Remove(server), found != model.end());
      if (found != model.end()) model.erase(found);
    } else {
      EXPECT_EQ(listing.Insert(server), found == model.end());
      if (found == model.end()) model.push_back(server);
    }
    ASSERT_EQ(listing.Size(), model.size());
  }
  TcpListing afresh;
  std::vector<std::string> expected;
  for (const ServerAddress& server : model) {
    afresh.Insert(server);
    expected.push_back(Wire(server));
  }
  EXPECT_EQ(Walk(listing), expected);
  EXPECT_EQ(Walk(afresh), expected);
}

TEST(TcpListing, ADownloadGoesOnAcrossChanges) {
  const ServerAddress a{"10.0.0.1", 1}, b{"10.0.0.2", 2}, c{"10.0.0.3", 3}, d{"10.0.0.4", 4};
  TcpListing listing;
  for (const ServerAddress& server : {a, b, c}) listing.Insert(server);
  TcpListing::Position at = 0;
  ASSERT_NE(listing.Next(at), nullptr);  // a sent
  // b leaves and a returns later, d comes: the download sends c, then the newcomers.
  listing.Remove(b);
  listing.Remove(a);
  listing.Insert(d);
  listing.Insert(a);
  std::vector<std::string> rest;
  while (const std::string* record = listing.Next(at)) rest.push_back(*record);
  EXPECT_EQ(rest, (std::vector<std::string>{Wire(c), Wire(d), Wire(a)}));
  EXPECT_TRUE(listing.Contains(a));
  EXPECT_FALSE(listing.Contains(b));
}

}  // namespace
