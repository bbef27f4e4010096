// The known game's page: its main runs the suite, then hands the result to the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Returning from main would leave the page without word of the result (the program runs under
// ASYNCIFY); exit reaches the page through the layer, as the game's own end does.
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(result);
}
