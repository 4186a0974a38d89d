/*
 * Checks the score-file reset twice over: in process, through runScrwipe with string streams, and
 * as the built program started by a shell. The fixture owns a scratch directory, and its run()
 * leaves the console text, the error text and the file behind for the checks. Expected file bytes
 * come from a stored sample, expected console text from consoleLines(). The option cases build on
 * the same fixture and compare the file before and after the program ran.
 */
#include "scrwipe/scrwipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "game/build_info.h"
#include "game/score_record.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are written before the caller goes on.
void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class ScrwipeTest : public ::testing::Test {
 protected:
  ScrwipeTest() { file = dir / "BAKORNA.SCR"; }

  // Clears both streams first, so a second call in one test shows its own text alone. An empty
  // `typed` is input already at its end.
  int run(const std::string& typed) {
    std::istringstream in(typed);
    out.str("");
    err.str("");
    return scrwipe::runScrwipe(file.string(), in, out, err);
  }

  // Must stay declared before `dir`, which is initialised from it: members are set up in
  // declaration order.
  testsupport::ScratchDir scratch{"scrwipe"};
  const fs::path& dir = scratch.path();
  fs::path file;
  std::ostringstream out, err;
};

std::string consoleLines() {
  std::string text;
  for (int n = 1; n <= 16; ++n) text += "RECORD  " + std::to_string(n) + " \n";
  return text;
}

TEST_F(ScrwipeTest, MissingFileBecomesSixteenEmptyRecords) {
  EXPECT_EQ(run("\n"), 0);
  // The fixture was written byte by byte with printf, not by this code.
  EXPECT_EQ(readFile(file), readFile(fs::path(SCORE_FIXTURES) / "reset.scr"));
  EXPECT_EQ(fs::file_size(file), 576u);
  EXPECT_EQ(out.str(), consoleLines() + scrwipe::kPrompt);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ScrwipeTest, LongerFileKeepsRecordsPastSixteen) {
  // 727 bytes: 20 whole records and 7 stray bytes. The first 576 are to be replaced, the other 151
  // kept.
  const std::string old(20 * 36 + 7, 'x');
  writeFile(file, old);
  EXPECT_EQ(run("\n"), 0);
  const std::string now = readFile(file);
  ASSERT_EQ(now.size(), old.size());
  EXPECT_EQ(now.substr(0, 576), readFile(fs::path(SCORE_FIXTURES) / "reset.scr"));
  EXPECT_EQ(now.substr(576), old.substr(576));
  const auto last = game::decodeScoreRecord(reinterpret_cast<const std::uint8_t*>(now.data()) + 15 * 36);
  EXPECT_EQ(last, game::emptyScoreRecord());
}

TEST_F(ScrwipeTest, PromptRefusesWhatIsNotANumber) {
  // Splitting at newlines leaves "\r" as the third answer, which must count as empty. Two refusals
  // therefore sit between three prompts.
  EXPECT_EQ(run("abc\n1x\n\r\n"), 0);
  const std::string prompt = scrwipe::kPrompt;
  const std::string refusal = "Please type a number, or just press ENTER.\n";
  EXPECT_EQ(out.str(), consoleLines() + prompt + refusal + prompt + refusal + prompt);
}

TEST_F(ScrwipeTest, EndOfInputEndsTheWait) {
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(out.str(), consoleLines() + scrwipe::kPrompt + "\n");
  EXPECT_EQ(run("junk"), 0);  // refused, then the input ends
  EXPECT_EQ(fs::file_size(file), 576u);
}

TEST(ScrwipeAnswer, NumbersAndEmptyLinesAreAccepted) {
  for (const char* ok : {"", "   ", "0", "12", " 42 ", "-3", "+7", "1.5", ".5", "5.", "1E3", "2d-1"}) {
    EXPECT_TRUE(scrwipe::acceptableAnswer(ok)) << '"' << ok << '"';
  }
  // The C library's strtod would take "0x10" and "inf", so these hold the check to decimals. "1E"
  // lacks exponent digits and "1 2" has a blank inside.
  for (const char* bad : {"abc", "1x", "-", ".", "1E", "1 2", "0x10", "inf", "E5"}) {
    EXPECT_FALSE(scrwipe::acceptableAnswer(bad)) << '"' << bad << '"';
  }
}

TEST_F(ScrwipeTest, UnopenableFileIsReportedBeforeThePrompt) {
  file = dir / "no-such-directory" / "BAKORNA.SCR";
  EXPECT_EQ(run("\n"), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("No such file or directory"), std::string::npos) << err.str();

  file = dir;  // a directory, not a file
  EXPECT_EQ(run("\n"), 1);
  EXPECT_NE(err.str().find("SCRWIPE: cannot open"), std::string::npos) << err.str();

  // This path exists and is no directory, so the refusal has to come from the kind of file it is.
  file = dir / "fifo";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(run("\n"), 1);
  EXPECT_NE(err.str().find("is not a regular file"), std::string::npos) << err.str();
}

TEST_F(ScrwipeTest, WaitsForAGameNodeThatHoldsTheFile) {
  // A node's lock on its own open file description, let go after 300 ms.
  const int node = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The lock belongs to the open file description, so it also stands against a second open made
  // inside this process; a plain F_SETLK lock would not. The zeroed l_start and l_len cover the
  // whole file at any length.
  ASSERT_EQ(fcntl(node, F_OFD_SETLK, &fl), 0);
  std::thread release([node] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(node);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run("\n"), 0);
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(fs::file_size(file), 576u);
}

TEST_F(ScrwipeTest, ProgramResetsTheFileInItsWorkingDirectory) {
  writeFile(dir / "BAKORNA.SCR", std::string(100 * 36, 'z'));
  // A pipeline's status is that of its last command, so the exit code checked below is the
  // program's and not printf's.
  const std::string cmd = "cd '" + dir.string() + "' && printf '\\n' | '" SCRWIPE_BINARY "' > console.txt";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(dir / "BAKORNA.SCR").substr(0, 576), readFile(fs::path(SCORE_FIXTURES) / "reset.scr"));
  EXPECT_EQ(readFile(dir / "console.txt"), consoleLines() + scrwipe::kPrompt);
}

// The real program with arguments, in a directory whose BAKORNA.SCR holds
// a live table: only running it bare may change the file.
struct OptionCase {
  const char* name;
  // Pasted unquoted into a shell command: "--help -x" gives two arguments and "''" gives one empty
  // argument.
  std::string args;
  int exitCode;
  const char* outHas;  // in standard output, or nullptr for none at all
  const char* errHas;  // in standard error, or nullptr for none at all
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class ScrwipeOptions : public ScrwipeTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ScrwipeOptions, PrintOrRefuseAndNeverTouchTheFile) {
  const OptionCase& c = GetParam();
  const std::string live(16 * 36, 'L');
  // With the file present, a stray write shows as changed bytes; with it absent, a stray create
  // shows as a new file.
  for (bool present : {true, false}) {
    if (present) writeFile(file, live);
    else fs::remove(file);
    // Input from /dev/null ends at once, so a run that wrongly reaches the prompt does not hang
    // the test.
    const std::string cmd =
        "cd '" + dir.string() + "' && '" SCRWIPE_BINARY "' " + c.args + " < /dev/null > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    if (present) EXPECT_EQ(readFile(file), live);
    else EXPECT_FALSE(fs::exists(file));
    const std::string out = readFile(dir / "out.txt"), errText = readFile(dir / "err.txt");
    if (c.outHas) EXPECT_NE(out.find(c.outHas), std::string::npos) << out;
    else EXPECT_EQ(out, "");
    if (c.errHas) EXPECT_NE(errText.find(c.errHas), std::string::npos) << errText;
    else EXPECT_EQ(errText, "");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ScrwipeOptions,
    ::testing::Values(
        OptionCase{"Help", "--help", 0, "Usage: scrwipe [--help | --version]", nullptr},
        OptionCase{"ShortHelp", "-h", 0, "the file is not touched", nullptr},
        OptionCase{"Version", "--version", 0, "scrwipe 1.", nullptr},
        OptionCase{"UnknownOption", "--force", 2, nullptr, "unknown argument '--force'"},
        OptionCase{"AFileName", "BAKORNA.SCR", 2, nullptr, "Try 'scrwipe --help'."},
        OptionCase{"UnknownAfterHelp", "--help -x", 2, nullptr, "unknown argument '-x'"},
        OptionCase{"EmptyArgument", "''", 2, nullptr, "unknown argument ''"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ScrwipeVersion, NamesTheVersionAndTheBuild) {
  std::ostringstream out, err;
  // Two known options: the first decides, and the second is neither refused nor answered.
  EXPECT_EQ(scrwipe::runOptions({"--version", "--help"}, out, err), 0);
  const std::string text = out.str();
  EXPECT_EQ(text, std::string("scrwipe ") + game::kBuildVersion + "\nbuild: " + game::kBuildDescription + "\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
