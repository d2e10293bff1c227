#include <gtest/gtest.h>

#include <csignal>

#include "support/english_texts.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a peer that goes away must fail a send, not kill the test
  UsePrivateHome();
  UseEnglishTexts();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
