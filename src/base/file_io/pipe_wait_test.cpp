/*
 * Checks how the wait is read and written, and how the environment variable and the default take
 * turns. The last test changes the environment of the whole process and removes the variable at
 * its end, so that later tests see the default.
 */
#include "base/file_io/pipe_wait.hpp"

namespace quorvel::file_io {
namespace {

using std::chrono::milliseconds;

TEST(PipeWait, SecondsWithUpToThreeDecimals) {
  struct Case {
    std::string_view text;
    std::optional<milliseconds> wait;
  };
  // The long row of nines is refused at its sixth digit, when 999999 passes the limit of 600000,
  // so the counter cannot overflow.
  const Case cases[] = {
      {"5", milliseconds(5'000)},  {"0.2", milliseconds(200)}, {"1.25", milliseconds(1'250)},
      {"0.001", milliseconds(1)},  {"600", milliseconds(600'000)}, {"600.001", std::nullopt},
      {"0", std::nullopt},         {"0.0004", std::nullopt},     {"", std::nullopt},
      {".5", std::nullopt},        {"5.", std::nullopt},         {"-1", std::nullopt},
      {"+1", std::nullopt},        {"1e3", std::nullopt},        {" 1", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_pipe_wait(c.text), c.wait) << c.text;
}

TEST(PipeWait, MessagesWriteWholeSecondsPlainly) {
  EXPECT_EQ(wait_in_seconds(default_pipe_wait), "5");
  EXPECT_EQ(wait_in_seconds(milliseconds(200)), "0.2");
  EXPECT_EQ(wait_in_seconds(milliseconds(1'050)), "1.05");
  EXPECT_EQ(wait_in_seconds(milliseconds(7)), "0.007");
}

TEST(PipeWait, EnvironmentSetsItWhenValid) {
  ::setenv(pipe_wait_variable, "0.3", 1);
  EXPECT_EQ(pipe_wait(), milliseconds(300));
  ::setenv(pipe_wait_variable, "soon", 1);
  // Text that is not a number counts like an unset variable.
  EXPECT_EQ(pipe_wait(), default_pipe_wait);
  ::unsetenv(pipe_wait_variable);
  EXPECT_EQ(pipe_wait(), default_pipe_wait);
}

}  // namespace
}  // namespace quorvel::file_io
