#pragma once
// PulseDaemon: a private PulseAudio server for one test: "pulseaudio" with no
// configuration, listening on a socket in the test's folder (anonymous
// clients allowed) with a 48,000 Hz null sink as its default output, and the
// process's PULSE_SERVER pointed at it. Also runs "pactl" against it and
// plays raw float tones into a sink with "pacat". Children end with the test
// process however it ends. Test code only; Linux.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Testing {

// One child program; dropping it kills and reaps it.
class TestChild {
 public:
  TestChild() = default;
  // Starts `argv` (looked up on PATH) with stdout and stderr into `log`.
  TestChild(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (null >= 0) dup2(null, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  TestChild(TestChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  TestChild& operator=(TestChild&& other) noexcept {
    Kill();
    pid_ = std::exchange(other.pid_, -1);
    return *this;
  }
  ~TestChild() { Kill(); }

  bool Started() const { return pid_ > 0; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Waits for the child's end; its exit status, or -1.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

class PulseDaemon {
 public:
  explicit PulseDaemon(std::filesystem::path folder) : folder_(std::move(folder)) {
    setenv("PULSE_SERVER", Server().c_str(), 1);
    // The client looks for its cookie and configuration in the home folder.
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
  }

  std::string Socket() const { return (folder_ / "native").string(); }
  std::string Server() const { return "unix:" + Socket(); }

  // Starts the server and waits until it answers; false when it does not.
  bool Start() {
    daemon_ = TestChild({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--system=no", "--disable-shm=yes", "--log-target=stderr",
                         "--load=module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1",
                         "--load=module-null-sink sink_name=DravelNull rate=48000"},
                        folder_ / "pulseaudio.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (Pactl({"info"})) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Kill() { daemon_.Kill(); }

  // Runs "pactl" with `arguments` against this server; true on exit 0.
  bool Pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"pactl", "--server=" + Server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return TestChild(argv, folder_ / "pactl.log").Wait() == 0;
  }

  // Plays a 1 kHz stereo sine of `amplitude` into `sink` for `seconds`.
  TestChild PlayTone(const std::string& sink, float amplitude, int seconds = 30) const {
    const std::filesystem::path tone = folder_ / "tone.raw";
    {
      std::ofstream out(tone, std::ios::binary | std::ios::trunc);
      for (int frame = 0; frame < 48000 * seconds; ++frame) {
        const float sample = amplitude * std::sin(6.2831855f * static_cast<float>(frame % 48) / 48.0f);
        out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
        out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
      }
    }
    return TestChild({"pacat", "--server=" + Server(), "--playback", "--raw", "--format=float32le", "--rate=48000",
                      "--channels=2", "--device=" + sink, tone.string()},
                     folder_ / "pacat.log");
  }

 private:
  std::filesystem::path folder_;
  TestChild daemon_;
};

}  // namespace Platform::Testing
