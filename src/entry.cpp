#include "entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>

#include <fmt/format.h>

#include "face/cli/arguments/parse.hpp"
#include "face/cli/command_routing.hpp"
#include "face/cli/diff3.hpp"
#include "face/cli/outcome/emit.hpp"
#include "face/cli/unicode_arguments.hpp"
#include "face/command_line_helper/classification.hpp"
#include "face/command_line_helper/hand_off.hpp"
#include "detection/sources/stream_copy.hpp"

namespace quorvel {

namespace {

// A closed standard descriptor would be reused by the next file we open, and our output
// would land in it; a write to a reader that has gone must fail, not end the process.
void prepare_process() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

std::int32_t refuse(const std::string& message) {
  return cli::outcome::emit(cli::outcome::CommandOutcome::failure(message));
}

std::int32_t run_command_line(const std::vector<std::string>& raw) {
  const auto arguments = cli::unicode_arguments(raw);
  if (!arguments) return cli::outcome::emit(cli::outcome::CommandOutcome::failure(arguments.error()));
  const auto command = cli::arguments::parse(*arguments);
  if (command) {
    if (const auto* diff3 = std::get_if<cli::arguments::Diff3>(&*command)) {
      return cli::outcome::emit_bytes(cli::diff3_outcome(diff3->options));
    }
  }
  return cli::outcome::emit(cli::command_outcome(*arguments));
}

}  // namespace

std::int32_t run_command_line_helper(const std::vector<std::string>& arguments) {
  using namespace command_line_helper;
  auto call = classify_call(arguments);
  if (auto* paths = std::get_if<ComparePaths>(&call)) return compare_paths(paths->arguments);
  if (auto* tool = std::get_if<MergeTool>(&call)) return merge(tool->launch);
  if (auto* refusal = std::get_if<Refusal>(&call)) return refuse(refusal->message);
  return run_command_line(std::get<CommandLine>(call).arguments);
}

int process_main(int argc, char** argv) noexcept {
  prepare_process();
  // Copies of piped input are private and temporary: none outlives the process, however it ends.
  struct DeleteStreamCopies {
    ~DeleteStreamCopies() { sources::delete_stream_copies(); }
  } delete_stream_copies;
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return run_command_line_helper(arguments);
  } catch (const std::exception& error) {
    // Nothing should throw this far; if memory runs out, still end with a word and status 2.
    try {
      return refuse(fmt::format("the command stopped unexpectedly: {}", error.what()));
    } catch (...) {
      return 2;
    }
  } catch (...) {
    return 2;
  }
}

}  // namespace quorvel
