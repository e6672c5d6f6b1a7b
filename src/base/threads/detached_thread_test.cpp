/*
 * Checks that a detached thread carries its cut name and that a throwing body does not end the
 * process. The test waits on a future, as there is no handle to join.
 */
#include "base/threads/detached_thread.hpp"

#include <pthread.h>

#include <future>
#include <stdexcept>

namespace quorvel::threads {
namespace {

TEST(DetachedThread, RunsTheBodyUnderItsNameAndSwallowsWhatItThrows) {
  std::promise<std::string> named;
  auto name = named.get_future();
  ASSERT_TRUE(start_detached({.name = "document-comparison"}, [&] {
    char buffer[kernel_name_bytes + 1] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    named.set_value(buffer);
    throw std::runtime_error("dropped");
  }));
  EXPECT_EQ(name.get(), "document-compar");
}

}  // namespace
}  // namespace quorvel::threads
