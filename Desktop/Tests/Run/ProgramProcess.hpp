#pragma once
// ProgramProcess: the real program (build/bin/Dravel) as a child process of a
// test, and what /proc says about it while it runs: the system call it waits
// in, its status lines, its child processes. Killed if the test ends before
// the program does. Test-only; Linux.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Desktop::Testing {

class ProgramProcess {
 public:
  // Starts the program with `arguments`, the variables `environment`
  // ("NAME=value") added to the test's, and its standard output and error on
  // the descriptors given (the child's copies; the caller keeps its own).
  ProgramProcess(std::vector<std::string> arguments, std::vector<std::string> environment, int output, int error) {
    std::vector<std::string> argv_text{(std::filesystem::current_path() / "Dravel").string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    for (std::string& variable : environment) putenv(variable.data());
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~ProgramProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }

  // Waits (at most `limit`) for the end; the wait status, none when it runs on.
  std::optional<int> WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return status;
  }

  // Waits (at most 30 s) until the program sits in the system call `number`
  // with `arguments` as its first arguments (none: any value there).
  using Arguments = std::vector<std::optional<unsigned long>>;
  bool WaitInSystemCall(long number, const Arguments& arguments = {}) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (InSystemCall(number, arguments)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The first word after `name:` on its line of /proc/<pid>/status.
  std::string Status(std::string_view name) const {
    std::ifstream file(Proc() + "/status");
    for (std::string line; std::getline(file, line);) {
      if (!line.starts_with(std::string(name) + ":")) continue;
      std::istringstream fields(line.substr(name.size() + 1));
      std::string value;
      fields >> value;
      return value;
    }
    return "";
  }

  // Whether a child process of the program is called `name`.
  bool HasChild(std::string_view name) const {
    std::ifstream children(Proc() + "/task/" + std::to_string(pid_) + "/children");
    for (std::string child; children >> child;) {
      std::ifstream comm("/proc/" + child + "/comm");
      std::string current;
      if (std::getline(comm, current) && current == name) return true;
    }
    return false;
  }

 private:
  std::string Proc() const { return "/proc/" + std::to_string(pid_); }

  // /proc/<pid>/syscall: the number, then the arguments in hex ("running" while it runs).
  bool InSystemCall(long number, const Arguments& arguments) const {
    std::ifstream file(Proc() + "/syscall");
    long current = -1;
    if (!(file >> current) || current != number) return false;
    for (const std::optional<unsigned long>& expected : arguments) {
      std::string text;
      if (!(file >> text)) return false;
      if (expected && std::stoul(text, nullptr, 16) != *expected) return false;
    }
    return true;
  }

  pid_t pid_ = -1;
};

}  // namespace Desktop::Testing
