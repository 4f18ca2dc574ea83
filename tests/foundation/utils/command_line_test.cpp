#include <basalt/threads/error_codes.hpp>
#include <basalt/threads/threads.hpp>
#include <basalt/utils/command_line.hpp>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
namespace fs = std::filesystem;
using k::Utils::KCProcessCreateOptions;
using k::Utils::KCRunCommandLine;

namespace {

class CommandLine : public ::testing::Test {
 protected:
  // A script named `name` (blanks allowed) with the given body.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  static std::string outputOf(const KCRunCommandLine& runner) {
    std::string out;
    runner.GetOutput(out);
    return out;
  }

  const test_support::ScratchFolder scratch_{"basalt-run"};
  const fs::path dir_ = scratch_.root();
};

TEST_F(CommandLine, QuotedProgramWithBlanksGetsItsArgumentsAsWritten) {
  const fs::path program = script("with blanks", "echo \"$#:$1|$2\"; echo oops >&2; exit 3");
  KCProcessCreateOptions options;
  options.application = program.string();
  options.arguments = "one 'two three'";
  options.waitForOutput = true;
  auto runner = std::make_unique<KCRunCommandLine>();
  EXPECT_EQ(runner->RunWithOptions(options), k::eNoErr);
  EXPECT_EQ(outputOf(*runner), "2:one|two three\noops\n");
  EXPECT_EQ(std::string(runner->GetCommand()), "\"" + program.string() + "\" one 'two three' 2>&1");
  ASSERT_TRUE(WIFEXITED(runner->GetReturnValue()));
  EXPECT_EQ(WEXITSTATUS(runner->GetReturnValue()), 3) << "the wait status, not the bare code";

  options.arguments.clear();
  EXPECT_EQ(runner->RunWithOptions(options), k::eNoErr);
  EXPECT_EQ(std::string(runner->GetCommand()), "\"" + program.string() + "\" 2>&1") << "no blank without arguments";
  EXPECT_EQ(outputOf(*runner), "2:one|two three\noops\n0:|\noops\n") << "a second run appends";
}

// The program path is one word whatever it holds: it cannot run a second command.
TEST_F(CommandLine, ProgramPathCannotInjectCommands) {
  const fs::path marker = dir_ / "injected";
  for (const std::string& name : {"$(touch " + marker.string() + ")", "`touch " + marker.string() + "`",
                                  "\"; touch " + marker.string() + "; \"", std::string("back\\slash")}) {
    KCProcessCreateOptions options;
    const fs::path program = script("x", "echo \"$0\"");
    const fs::path odd = dir_ / name;
    fs::create_directories(odd.parent_path());
    fs::copy_file(program, odd, fs::copy_options::overwrite_existing);
    options.application = odd.string();
    options.waitForOutput = true;
    auto runner = std::make_unique<KCRunCommandLine>();
    EXPECT_EQ(runner->RunWithOptions(options), k::eNoErr) << name;
    EXPECT_EQ(outputOf(*runner), odd.string() + "\n") << name;
    EXPECT_FALSE(fs::exists(marker)) << name;
  }
}

TEST_F(CommandLine, OutputKeepsEveryByteAndIsCutAtItsCapacity) {
  // Far more than a pipe holds: the program is read to its end, not left blocked.
  for (const char byte : {'a', '\0'}) {
    auto runner = std::make_unique<KCRunCommandLine>();
    const std::string command = byte == 'a' ? "head -c 300000 /dev/zero | tr '\\0' a" : "head -c 300000 /dev/zero";
    EXPECT_EQ(runner->RunAndWaitForOutput(command.c_str(), {}), k::eNoErr);
    const std::string out = outputOf(*runner);
    EXPECT_EQ(out.size(), 100000u) << command;
    EXPECT_EQ(out.find_first_not_of(byte), std::string::npos) << command;
    EXPECT_TRUE(WIFEXITED(runner->GetReturnValue()));
  }
  // A NUL byte is output like any other: what follows it on its line is kept.
  auto runner = std::make_unique<KCRunCommandLine>();
  EXPECT_EQ(runner->RunAndWaitForOutput("printf 'a\\000b\\nc\\000\\000d'", {}), k::eNoErr);
  EXPECT_EQ(outputOf(*runner), std::string("a\0b\nc\0\0d", 8));
}

TEST_F(CommandLine, TimeLimitStopsReadingButWaitsForTheProgram) {
  KCProcessCreateOptions options;
  options.timeoutMilliseconds = 300;
  auto runner = std::make_unique<KCRunCommandLine>();
  const fs::path done = dir_ / "done";
  const std::string command = "for i in 1 2 3 4 5 6 7 8 9 10; do echo line $i; sleep 0.1; done; touch " + done.string();
  EXPECT_EQ(runner->RunAndWaitForOutput(command.c_str(), options), k::eTimeOut);
  const std::string out = outputOf(*runner);
  EXPECT_EQ(out.rfind("line 1\n", 0), 0u) << out;
  EXPECT_EQ(out.find("line 10"), std::string::npos) << out;
  EXPECT_NE(runner->GetReturnValue(), -1) << "the program's status is collected";

  // A program that writes nothing is not interrupted.
  const fs::path quiet = dir_ / "quiet";
  options.timeoutMilliseconds = 50;
  const std::string silent = "sleep 0.3; touch " + quiet.string();
  EXPECT_EQ(runner->RunAndWaitForOutput(silent.c_str(), options), k::eNoErr);
  EXPECT_TRUE(fs::exists(quiet));
}

TEST_F(CommandLine, TooLongCommandLineIsRefusedAndNothingStarts) {
  const fs::path marker = dir_ / "started";
  const std::string touch = "touch " + marker.string() + " #";
  KCProcessCreateOptions options;
  options.waitForOutput = true;
  auto runner = std::make_unique<KCRunCommandLine>();

  const std::string exact = touch + std::string(1023 - touch.size() - 5, 'x');  // fits with " 2>&1"
  const std::string over = exact + "x";
  EXPECT_EQ(runner->RunAndWaitForOutput(over.c_str(), options), k::eCommandLineParameter);
  EXPECT_EQ(runner->RunAndForget((exact + "xxxx").c_str(), options), k::eCommandLineParameter);
  options.application = std::string(1022, 'p');
  EXPECT_EQ(runner->RunWithOptions(options), k::eCommandLineParameter);
  options.application = "/bin/true";
  options.arguments = std::string(1020, 'a');
  EXPECT_EQ(runner->RunWithOptions(options), k::eCommandLineParameter);
  EXPECT_FALSE(fs::exists(marker));

  EXPECT_EQ(runner->RunAndWaitForOutput(exact.c_str(), options), k::eNoErr);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(CommandLine, BackgroundRunsAreNotObserved) {
  auto runner = std::make_unique<KCRunCommandLine>();
  EXPECT_EQ(runner->RunAndForget("/nonexistent/program", {}), k::eNoErr);

  const fs::path marker = dir_ / "later";
  const std::string command = "touch " + marker.string();
  EXPECT_EQ(runner->RunAndForget(command.c_str(), {}), k::eNoErr);
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) k::kvThread::sleep_milliseconds(20);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(runner->GetReturnValue(), -1) << "nothing waited for";
}

TEST_F(CommandLine, ThreadFunctionRunsItsCommandAndFreesTheBlock) {
  const fs::path marker = dir_ / "threaded";
  auto* block = new k::Utils::KCRunAppThreadParameter;
  block->command = ("touch " + marker.string()).c_str();
  block->timeoutMilliseconds = 5000;
  const auto thread =
      k::kvThread::StartThread(KCRunCommandLine::RunAppThreadFunction, block, k::kvThread::eThreadPriorityDefault);
  ASSERT_FALSE(thread.is_invalid());
  int exitCode = -1;
  EXPECT_TRUE(k::kvThread::JoinThread(thread, &exitCode, 0));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
