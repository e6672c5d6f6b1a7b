/*
 * Checks the runner that puts a document task on a worker: what becomes of a task that throws,
 * fails or answers, how many tasks may run at once, and how two files are compared through it. The
 * slot test parks two tasks inside the runner on a condition variable and watches a third from
 * outside. The last two tests write scratch files and use the entry point that takes paths.
 */
#include "engines/document/worker.hpp"

#include <atomic>
#include <condition_variable>
#include <new>
#include <thread>

#include "formats/archive/compound_file/compound_file_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(DocumentWorker, ACrashIsOneSentence) {
  // A throw inside the task must come back as an error value with one general sentence; nothing of
  // the bad_alloc shows in it.
  const auto thrown = run_cancellable([](const CancelCheck&) -> DocumentOutcome { throw std::bad_alloc(); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message(), "The document could not be read; it may be damaged");
  // An error the task returns by itself keeps its own message.
  const auto failed = run_cancellable([](const CancelCheck&) -> DocumentOutcome { return std::unexpected(errors::AppError::native("no")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "no");
  const auto answered = run_cancellable([](const CancelCheck& cancelled) -> DocumentOutcome {
    DocumentComparisonResult result;
    result.left_kind = cancelled() ? "cancelled" : "running";
    return result;
  });
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->left_kind, "running");
}

TEST(DocumentWorker, AThirdComparisonWaitsForASlot) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  // The wait gives up the mutex while it sleeps, so both tasks can be counted and parked at the
  // same time. The locals are captured by reference, so the threads must be joined before the test
  // ends.
  auto blocking = [&](const CancelCheck&) -> DocumentOutcome {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return DocumentComparisonResult{};
  };
  std::thread first([&] { (void)run_cancellable(blocking); });
  std::thread second([&] { (void)run_cancellable(blocking); });
  {
    std::unique_lock lock(mutex);
    // Until both tasks have started a slot may be free, and the third could rightly run.
    changed.wait(lock, [&] { return started == 2; });
  }
  std::atomic<bool> third_ran = false;
  std::thread third([&] { (void)run_cancellable([&](const CancelCheck&) -> DocumentOutcome {
                        third_ran = true;
                        return DocumentComparisonResult{};
                      }); });
  // Gives the third task time to run if a slot were free.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(third_ran);
  {
    // Set under the mutex so that a waiter cannot miss it between testing the flag and going to
    // sleep.
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  first.join();
  second.join();
  third.join();
  EXPECT_TRUE(third_ran);
  const std::lock_guard lock(document_workers().mutex);
  EXPECT_LE(document_workers().running, 2u);
}

TEST(DocumentWorker, ComparesTwoTextFiles) {
  file_io::ScratchFolder folder;
  const auto left = folder.write("a.txt", "one\ntwo\n");
  const auto right = folder.write("b.txt", "one\nthree\n");
  const auto result = compare_cancellable_with_passwords(left, right, domain::TextCompareOptions{});
  ASSERT_TRUE(result) << result.error().message();
  // The first lines agree, and "two" against "three" counts as one changed line, not as one
  // removed and one added.
  EXPECT_EQ(result->comparison.summary.changed, 1u);
  EXPECT_EQ(result->left_kind, "Text");
  EXPECT_FALSE(result->left_text_incomplete);
}

TEST(DocumentWorker, TheLeftSidesErrorWins) {
  file_io::ScratchFolder folder;
  // Both files are bad in different ways, so the message shows which side was reported.
  const auto left = folder.write("a.docx", compound_file::compound_file_bytes({{"EncryptedPackage", 2}}));
  const auto right = folder.write("b.docx", "PK\x03\x04 broken");
  const auto result = compare_cancellable_with_passwords(left, right, domain::TextCompareOptions{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "a.docx is password-protected, so its contents could not be read; save a copy without a password to compare it");
}

}  // namespace
}  // namespace quorvel::comparison::document
