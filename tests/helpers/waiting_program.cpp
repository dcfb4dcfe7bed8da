// A program that only waits (up to a minute) and ends: copied under other names, its
// arguments are whatever a test wants a running process's command line to say.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
