#pragma once
// CommandCalls: one call of the host's command table with the fake reply it
// answers through, for the command table's tests. Test code only.

#include "Desktop/Source/Commands/Commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Desktop::CommandCalls {

// One call's answer, written by whichever thread replies.
struct Answer {
  std::mutex Mutex;
  std::optional<std::pair<bool, std::string>> Value;  // Guarded by Mutex.
  std::optional<std::pair<bool, std::string>> Read() {
    std::lock_guard lock(Mutex);
    return Value;
  }
};

// Dispatches one call from the window `label`; `expect_handled` is whether
// the table must know the name.
inline std::shared_ptr<Answer> Call(Services::SharedServices& services, std::string label, std::string name,
                                    std::string arguments, bool expect_handled = true) {
  auto answer = std::make_shared<Answer>();
  Platform::Shell::CommandCall call{std::move(label), std::move(name), std::move(arguments),
                                    Platform::Shell::CommandReply([answer](bool ok, std::string json) {
                                      std::lock_guard lock(answer->Mutex);
                                      answer->Value = {ok, std::move(json)};
                                    })};
  EXPECT_EQ(Commands::DispatchCommand(services, std::move(call)), expect_handled);
  return answer;
}

// A refusal as the page receives it.
inline std::pair<bool, std::string> Rejected(std::string json) { return {false, std::move(json)}; }

}  // namespace Desktop::CommandCalls
