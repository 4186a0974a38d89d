// runDoor before the door starts: a door program that is not well formed,
// and the options, each answered with the door's own name and texts,
// without the body ever running.
#include "door/kit/run_door.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace door::kit {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run(const DoorProgram& program, std::vector<std::string> args) {
  args.insert(args.begin(), program.name);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = runDoor(program, static_cast<int>(args.size()), argv.data());
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

DoorProgram helloDoor(bool& ran) {
  DoorProgram p;
  p.name = "hello-door";
  p.version = "hello-door 1.0\n";
  p.help = "Usage: hello-door CONFIG\n";
  p.body = [&ran](std::string_view) { ran = true; };
  return p;
}

TEST(RunDoor, OptionsAreAnsweredInTheDoorsOwnWords) {
  bool ran = false;
  const DoorProgram door = helloDoor(ran);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "Usage: hello-door CONFIG\n", ""},
      {{"node.cfg", "-h"}, 0, "Usage: hello-door CONFIG\n", ""},
      {{"--version"}, 0, "hello-door 1.0\n", ""},
      {{"--frobnicate"},
       2,
       "",
       "hello-door: unknown option '--frobnicate'\nTry 'hello-door --help' for more information.\n"},
      {{"node.cfg", "--attach", "1"},
       2,
       "",
       "hello-door: '--attach' comes first: hello-door --attach [NODE]\n"
       "Try 'hello-door --help' for more information.\n"},
      {{"--nodes", "extra"}, 2, "", "hello-door: --nodes takes no arguments\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(door, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_FALSE(ran);
}

// A name that could make paths or a variable of anything, or no body at
// all, is the door program's own fault: said on standard error, status 2,
// nothing run, not even --help.
TEST(RunDoor, ABadDoorProgramIsRefusedAtOnce) {
  bool ran = false;
  for (const char* name : {"", "../etc", "Hello", "hello door", "hello/door"}) {
    DoorProgram door = helloDoor(ran);
    door.name = name;
    const Outcome r = run(door, {"--help"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_TRUE(r.err.starts_with("runDoor: door name '")) << r.err;
  }
  DoorProgram bodiless = helloDoor(ran);
  bodiless.body = nullptr;
  const Outcome r = run(bodiless, {"--version"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no body"), std::string::npos) << r.err;
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace door::kit
