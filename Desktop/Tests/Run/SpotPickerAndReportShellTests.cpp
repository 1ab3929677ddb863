// SpotPickerAndReportShellTests: the two windows the main page opens, with the
// program's real shell, pages and services under the test Xvfb: each is mapped
// at its fitted size only after its own page revealed it and takes the focus;
// the picker closes after a choice made in it; the report window is sized for
// its saved session and re-presented for the next one, and its page reads the
// id from both of its addresses. Screenshots go to artifacts/.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Desktop::DesktopRun {
namespace {

using Platform::GtkShell::GtkShell;
using Platform::Shell::Size;
using Platform::Testing::WaitUntil;

class SpotPickerAndReportShellTests : public Testing::ProgramShellFixture {
 protected:
  // The program's configuration, noting for each window whether it was mapped
  // when its page asked to be revealed.
  Platform::GtkShell::GtkShellConfig Config() {
    return ProgramConfig([this](const Platform::Shell::CommandCall& call) {
      if (call.Name != "RevealWindow" || shell_ == nullptr) return;
      auto facts = shell_->Facts(call.Label);
      std::lock_guard lock(mutex_);
      mapped_at_reveal_[call.Label] = facts && facts->Mapped;
    });
  }

  // Saved sessions of 16 rows (id "a&é") and 17 rows, neither with buffs or rate points.
  void SaveSessions() {
    auto archive = Tracking::StorageSamples::ArchiveForRevision(1, 0, 1);
    for (const auto& [id, rows] : {std::pair{"a&\xC3\xA9", 16u}, std::pair{"rows-17", 17u}}) {
      auto record = Tracking::StorageSamples::SampleRecord(id, rows);
      record.Report.SelectedBuffs.clear();
      record.Metadata.SilverPerHourGraph.clear();
      archive.History.push_back(std::move(record));
    }
    ASSERT_TRUE(Tracking::SessionStore::SaveSessionArchive(
        {harness.Folder / "data", Tracking::StoreFiles::kSessionStoreLimits}, archive));
  }

  bool Open(GtkShell& gtk) {
    shell_ = &gtk;
    return OpenMainWindow(gtk);
  }

  static std::string Script(GtkShell& gtk, std::string_view label, std::string_view script) {
    auto result = gtk.EvaluateScript(label, script);
    return result ? *result : "error: " + result.error().Text;
  }

  // The page of `label` calls `command`: "resolved <json>" or "rejected <json>".
  static std::string Invoke(GtkShell& gtk, std::string_view label, std::string_view command, std::string_view arguments) {
    return Script(gtk, label,
                  "try { return 'resolved ' + JSON.stringify(await window.__DRAVEL_HOST__.invoke('" +
                      std::string(command) + "', " + std::string(arguments) +
                      ")); } catch (e) { return 'rejected ' + JSON.stringify(e); }");
  }

  // The answer to the call of `name` with `arguments` from the page of
  // `label`, once it has been given.
  std::optional<AnsweredCall> AnsweredWith(std::string_view label, std::string_view name,
                                           std::string_view arguments) const {
    for (AnsweredCall& call : Answered(name))
      if (call.Label == label && call.Arguments == arguments) return std::move(call);
    return std::nullopt;
  }

  static bool Mapped(GtkShell& gtk, std::string_view label) {
    auto facts = gtk.Facts(label);
    return facts && facts->Mapped;
  }

  std::optional<bool> MappedAtReveal(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = mapped_at_reveal_.find(label);
    return it == mapped_at_reveal_.end() ? std::nullopt : std::optional<bool>(it->second);
  }

  void ForgetReveals() {
    std::lock_guard lock(mutex_);
    mapped_at_reveal_.clear();
  }

  // Opens the report of `id` from the main page and waits until it is shown.
  void OpenReport(GtkShell& gtk, const std::string& id) {
    ForgetReveals();
    ASSERT_EQ(Invoke(gtk, "main", "window_action", "{action: 'report', id: '" + id + "'}"), "\"resolved null\"");
    ASSERT_TRUE(WaitUntil([&] { return MappedAtReveal("report").has_value() && Mapped(gtk, "report"); }));
    EXPECT_EQ(MappedAtReveal("report"), false);
  }

  GtkShell* shell_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, bool> mapped_at_reveal_;  // Guarded by mutex_.
};

TEST_F(SpotPickerAndReportShellTests, ThePickerIsShownOnceRevealedAndClosesAfterAChoice) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    ASSERT_EQ(Invoke(gtk, "main", "window_action", "{action: 'spots', id: null}"), "\"resolved null\"");
    ASSERT_TRUE(WaitUntil([&] { return MappedAtReveal("spots").has_value() && Mapped(gtk, "spots"); }));
    EXPECT_EQ(MappedAtReveal("spots"), false);
    EXPECT_EQ(*gtk.OuterSize("spots"), (Size{609, 705}));
    EXPECT_TRUE(WaitUntil([&] { return Script(gtk, "spots", "return document.hasFocus();") == "true"; }));
    Screenshot("spot-picker-2560x1440");

    // Asked again it stays the one window.
    ASSERT_EQ(Invoke(gtk, "main", "window_action", "{action: 'spots', id: null}"), "\"resolved null\"");
    EXPECT_TRUE(Mapped(gtk, "spots"));

    const std::string refused =
        Invoke(gtk, "spots", "tracking_command", "{request: {Action: 'SelectSpot', SpotId: 'no-such-spot'}}");
    EXPECT_EQ(refused.rfind("\"rejected ", 0), 0u) << refused;
    EXPECT_TRUE(gtk.HasWindow("spots"));
    const std::string spot =
        Script(gtk, "spots", "const c = await window.__DRAVEL_HOST__.invoke('read_catalogue', {}); return c.Spots[0].Id;");
    ASSERT_EQ(spot.front(), '"') << spot;
    // The picker closes with the choice: its page does not wait for the answer.
    Script(gtk, "spots",
           "window.__DRAVEL_HOST__.invoke('tracking_command', {request: {Action: 'SelectSpot', SpotId: " + spot +
               "}}); return true;");
    EXPECT_TRUE(WaitUntil([&] { return !gtk.HasWindow("spots"); }));
    // The host answers the choice only after the window has closed, so the
    // answer may still be on its way when the window is seen gone: wait for
    // the answer to this very call, not the last one answered so far.
    const std::string choice = R"({"request":{"Action":"SelectSpot","SpotId":)" + spot + "}}";
    std::optional<AnsweredCall> chosen;
    EXPECT_TRUE(WaitUntil([&] { return (chosen = AnsweredWith("spots", "tracking_command", choice)).has_value(); }));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->Resolved) << chosen->Reply;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SpotPickerAndReportShellTests, TheReportIsSizedForItsSessionAndRepresentedForTheNext) {
  SaveSessions();
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    const auto id = [&] { return Script(gtk, "report", "return new URLSearchParams(location.search).get('id');"); };

    OpenReport(gtk, "a&\xC3\xA9");
    EXPECT_TRUE(gtk.Url("report")->ends_with("index.html?role=report&id=%61%26%C3%A9&presentation=0")) << *gtk.Url("report");
    EXPECT_EQ(id(), "\"a&\xC3\xA9\"");
    EXPECT_EQ(*gtk.OuterSize("report"), (Size{534, 543}));

    OpenReport(gtk, "rows-17");
    EXPECT_TRUE(WaitUntil([&] { return *gtk.OuterSize("report") == Size{534, 603}; }));
    EXPECT_TRUE(WaitUntil([&] { return Script(gtk, "report", "return document.hasFocus();") == "true"; }));
    Screenshot("session-report-2560x1440");

    OpenReport(gtk, "a&\xC3\xA9");
    EXPECT_TRUE(gtk.Url("report")->ends_with("index.html?role=report&id=a%26%C3%A9&presentation=2")) << *gtk.Url("report");
    EXPECT_EQ(id(), "\"a&\xC3\xA9\"");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
