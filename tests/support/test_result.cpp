// pp_test_result: one CTest test per GoogleTest case of a program that is run once for all of
// them (a 32-bit program under qemu-i386, where starting the emulator costs more than a test;
// the host's tests built with the sanitizers).
//
//   pp_test_result run RESULTS.json PROGRAM [ARG...]
//       runs the program once with all its tests, its results written to RESULTS.json; succeeds
//       when the program ran to its end and wrote them (its failed tests are told by `check`)
//   pp_test_result check RESULTS.json SUITE.NAME
//       the one case's outcome from those results: its failures shown, a skip shown as
//       GoogleTest shows it, a case missing from them a failure
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

int usage() {
  std::cerr << "usage: pp_test_result run RESULTS.json PROGRAM [ARG...]\n"
               "       pp_test_result check RESULTS.json SUITE.NAME\n";
  return 2;
}

// The child dies with this process (CTest ends a test that overruns by killing it).
int run_program(const std::string& results, const std::vector<std::string>& command) {
  std::error_code ignored;
  std::filesystem::remove(results, ignored);
  std::vector<std::string> args = command;
  args.push_back("--gtest_output=json:" + results);
  args.push_back("--gtest_brief=1");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::cerr << "pp_test_result: cannot start " << command[0] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "pp_test_result: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  std::ifstream in(results);
  const nlohmann::json parsed = nlohmann::json::parse(in, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("testsuites")) {
    if (WIFSIGNALED(status)) {
      std::cerr << "pp_test_result: " << command[0] << " was ended by signal " << WTERMSIG(status)
                << " (" << strsignal(WTERMSIG(status)) << ") before it wrote its results\n";
    } else {
      std::cerr << "pp_test_result: " << command[0] << " ended with status " << WEXITSTATUS(status)
                << " and no results in " << results << "\n";
    }
    return 1;
  }
  std::string program = command[0];
  for (size_t i = 1; i < command.size(); ++i) program += " " + command[i];
  std::cout << program << ": " << parsed.value("tests", 0) << " tests, " << parsed.value("failures", 0)
            << " failed (each is a test of its own)\n";
  return 0;
}

int check_case(const std::string& results, const std::string& name) {
  std::ifstream in(results);
  if (!in) {
    std::cerr << "no results in " << results << " (the program's run is the test this one needs)\n";
    return 1;
  }
  const nlohmann::json parsed = nlohmann::json::parse(in, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("testsuites")) {
    std::cerr << results << " holds no test results\n";
    return 1;
  }
  // Neither a suite's name nor a test's may hold a dot: the first one parts them.
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    std::cerr << "not a test name (SUITE.NAME): " << name << "\n";
    return 2;
  }
  const std::string suite = name.substr(0, dot);
  const std::string test = name.substr(dot + 1);
  for (const nlohmann::json& s : parsed["testsuites"]) {
    if (s.value("name", "") != suite) continue;
    for (const nlohmann::json& t : s.value("testsuite", nlohmann::json::array())) {
      if (t.value("name", "") != test) continue;
      const std::string result = t.value("result", "");
      if (t.contains("failures")) {
        for (const nlohmann::json& f : t["failures"]) std::cout << f.value("failure", "") << "\n";
        std::cout << "[  FAILED  ] " << name << " (" << t.value("time", "") << ")\n";
        return 1;
      }
      if (result == "SKIPPED") {
        std::cout << "[  SKIPPED ] " << name << "\n";
        return 0;
      }
      if (result != "COMPLETED") {
        std::cout << name << " did not run (" << (result.empty() ? "no result" : result) << ")\n";
        return 1;
      }
      std::cout << "[       OK ] " << name << " (" << t.value("time", "") << ")\n";
      return 0;
    }
  }
  std::cout << name << " is not among the results in " << results << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[1];
  if (mode == "run") return run_program(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "check" && argc == 4) return check_case(argv[2], argv[3]);
  return usage();
}
