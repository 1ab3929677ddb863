// SettingsPanelTests: the Market, Network & Updates and Logs panels and the
// notices dialog in the real page on the scripted host: market statuses per
// region and the loading dialog, the capture network, diagnostics and the
// signature, the activity console, and every failed read's text.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

// Builds a market-status payload as JSON text. The arguments are pasted in unescaped, so they must
// not contain quotes. A non-empty extra has to begin with its own comma, and as the last of two
// equal keys wins in JavaScript, a "Message" in it replaces "Done.".
std::string Status(std::string_view region, std::string_view phase, std::string_view revision,
                   std::string_view extra = "") {
  return R"({"Region":")" + std::string(region) + R"(","Phase":")" + std::string(phase) + R"(","Revision":")" +
         std::string(revision) + R"(","ItemCount":1369,"UpdatedAt":"2024-05-01T12:30:00Z","Message":"Done.")" +
         std::string(extra) + "}";
}

// Builds one activity entry. The sequence is sent as a string, and the message goes through Js, so
// quotes or markup in it stay valid JSON. The fixed time 15:04:05Z is what the console shows as
// 3:04:05 PM.
std::string Entry(int sequence, std::string_view message = "Started.") {
  return R"({"Sequence":")" + std::to_string(sequence) +
         R"(","Timestamp":"2024-05-01T15:04:05Z","Level":"Info","Message":)" + Js(message) + "}";
}

// Adds the way into a panel to the main window harness.
class SettingsPanelTests : public MainWindowHarness {
 protected:
  // Takes the id of the panel's tab without the leading "#". The Settings tab has to be clicked
  // first, since the panel tabs belong to it.
  void OpenPanel(std::string_view tab) {
    Click("#SettingsTab");
    Click("#" + std::string(tab));
  }
};

// The page keeps one status for each region and shows that of the configured one. The test feeds
// it statuses to take, to ignore and to keep for later, then follows a download from the dialog's
// opening to its failure.
TEST_F(SettingsPanelTests, MarketStatusesAreTakenPerRegionAndTheLoadingDialogHoldsOnEscape) {
  const int code = RunPage([&](GtkShell&) {
    // Set before the window opens, because the page reads the market status on its own while
    // opening.
    Refuse("read_market_status", "UnknownCommand", "Command read_market_status not found.");
    ASSERT_TRUE(OpenMain(Sample("1")));
    OpenPanel("MarketSettingsTab");
    // Until the command lands, its refusal is the status line.
    EXPECT_TRUE(TextIs("MarketStatus", "Command read_market_status not found."));
    ASSERT_TRUE(Emit("market-status", Status("NA", "Complete", "5")));
    EXPECT_TRUE(TextIs("MarketStatus", "NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM"));
    // A lower revision, an unknown phase or a revision that is not digits is ignored; another region is kept.
    ASSERT_TRUE(Emit("market-status", Status("NA", "Failed", "4")));
    // The revision 9 is higher than 5, so only the unknown phase can be the reason to drop this
    // one. In the next line "1e9" would be a huge number if it were parsed as one, but it is not
    // all digits.
    ASSERT_TRUE(Emit("market-status", Status("NA", "Resting", "9")));
    ASSERT_TRUE(Emit("market-status", Status("NA", "Failed", "1e9")));
    // Revision 1 is below the 5 already held for NA and is still taken, because revisions are
    // compared within a region. It shows only once the configured region becomes EU.
    ASSERT_TRUE(Emit("market-status", Status("EU", "Failed", "1", R"(,"Message":"Source returned HTTP 503.)"
                                                                  R"( Previous usable caches retained.")")));
    // There is nothing to wait for when a text must not change, so the clock is moved on first and
    // the text is then read once.
    Advance(10);
    EXPECT_EQ(Text("MarketStatus"), R"("NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM")");
    ASSERT_TRUE(Publish([] {
      auto snapshot = Sample("2");
      snapshot.Config.Region = "EU";
      return snapshot;
    }()));
    // The host's sentence about usable caches reaches the user as "Previous saved prices are
    // unchanged." The later failure, whose message lacks that sentence, gets only the hint to
    // retry.
    EXPECT_TRUE(TextIs("MarketStatus",
                       "Source returned HTTP 503. Previous saved prices are unchanged. Use Refresh Item Prices to retry."));
    // Back on NA, the status of revision 5 returns without a new event, so the EU one has not
    // overwritten it.
    ASSERT_TRUE(Publish(Sample("3")));
    EXPECT_TRUE(TextIs("MarketStatus", "NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM"));

    // Downloading: the dialog, which Escape does not close; the button and region are off.
    ASSERT_TRUE(Emit("market-status", Status("NA", "Downloading", "6")));
    EXPECT_TRUE(PageShows("return document.getElementById('MarketLoading').open;", "true"));
    EXPECT_EQ(Page("return document.querySelector('#MarketLoading .LoadingText').textContent;"),
              R"("Downloading NA item prices…")");
    EXPECT_EQ(Page("return [document.getElementById('MarketRefresh').disabled,"
                   " document.getElementById('MarketRegion').disabled];"),
              "[true,true]");
    Keys("Escape");
    Advance(10);
    EXPECT_EQ(Page("return document.getElementById('MarketLoading').open;"), "true");
    // Behind the dialog the line keeps the last finished result until the download ends one way or
    // the other.
    EXPECT_EQ(Text("MarketStatus"), R"("NA: 1,369 prices saved · 5/1/2024, 12:30:00 PM")");
    ASSERT_TRUE(Emit("market-status", Status("NA", "Failed", "7", R"(,"Message":"Invalid market region.")")));
    EXPECT_TRUE(PageShows("return document.getElementById('MarketLoading').open;", "false"));
    EXPECT_TRUE(TextIs("MarketStatus", "Invalid market region. Use Refresh Item Prices to retry."));
    // When the dialog closes, the focus must land on a control that works again, here the region
    // list.
    EXPECT_EQ(Page("return document.activeElement.id;"), R"("MarketRegion")");

    // A refresh that cannot be requested.
    Refuse("refresh_market", "UnknownCommand", "Command refresh_market not found.");
    Click("#MarketRefresh");
    EXPECT_TRUE(TextIs("MarketStatus",
                       "Could not refresh item prices. Previous saved prices are unchanged. Try again."));
    // The failed request has to give the button back, both enabled and with its normal label, or
    // no second try would be possible.
    EXPECT_EQ(Page("return [document.getElementById('MarketRefresh').disabled,"
                   " document.getElementById('MarketRefresh').textContent];"),
              R"([false,"Refresh Item Prices"])");
  });
  EXPECT_EQ(code, 0);
}

// The refusal arrives before the page knows which region is configured. It must be kept and shown
// once the first snapshot names the region.
TEST_F(SettingsPanelTests, AMarketReadRefusedBeforeTheFirstSnapshotStandsForTheConfiguredRegion) {
  const int code = RunPage([&](GtkShell&) {
    ScriptMainWindow(Sample("1"));
    Refuse("read_market_status", "UnknownCommand", "Command read_market_status not found.");
    // Holding the snapshot read fixes the order: the market read is refused while the page still
    // has no snapshot.
    Hold("tracking_command");
    ASSERT_TRUE(Open());
    // Both calls must have been made before the clock moves on, otherwise the snapshot could
    // overtake the refusal and the test would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return CallCount("read_market_status") == 1 && Held("tracking_command") == 1; }));
    Advance(10);
    Release("tracking_command", true, Json(Sample("1")));
    ASSERT_TRUE(Shown("1"));
    EXPECT_TRUE(TextIs("MarketStatus", "Command read_market_status not found."));
  });
  EXPECT_EQ(code, 0);
}

// The panel is first seen while its read is held, then with an answer chosen for its odd cases,
// then with a running session. Diagnostics and the signature button follow, each with a good and a
// failed answer.
TEST_F(SettingsPanelTests, TheNetworkPanelShowsAdaptersNpcapDiagnosticsAndTheSignature) {
  const int code = RunPage([&](GtkShell&) {
    Hold("ReadCaptureNetwork");
    ScriptMainWindow(Sample("1"));
    Hold("ReadCaptureNetwork");
    // The snapshot is on show while the capture read is still held, so the controls can be off
    // only because of the missing network state.
    ASSERT_TRUE(Open() && Shown("1"));
    OpenPanel("NetworkSettingsTab");
    EXPECT_EQ(Text("NpcapStatus"), R"("Npcap: Checking…")");
    EXPECT_EQ(Page("return ['CaptureAdapter', 'RefreshAdapters', 'ProbeAdapter'].map((id) =>"
                   " document.getElementById(id).disabled);"),
              "[true,true,true]");
    ASSERT_TRUE(WaitUntil([&] { return Held("ReadCaptureNetwork") == 1; }));
    // Each value picks a fallback: an empty adapter name shows the id, "<i>" must stay text, usb9
    // is not in the list and needs an option of its own, and a null signature version reads "Not
    // loaded".
    Release("ReadCaptureNetwork", true,
            R"({"Revision":"4","Adapters":[{"Id":"eth0","Name":"","Up":true,"Loopback":false},)"
            R"({"Id":"wlan0","Name":"Wireless <i>","Up":true,"Loopback":false}],"SelectedAdapter":"usb9",)"
            R"("ExitLag":true,"Busy":false,"Available":true,"Detail":"Capture ready.","SignatureVersion":null,)"
            R"("NpcapInstalled":false,"NpcapRunning":true})");
    // The first part comes from NpcapRunning and the second from NpcapInstalled. They are judged
    // apart, so one can be okay while the other is an error.
    EXPECT_TRUE(TextIs("NpcapStatus", "Running | Not Installed"));
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('#NpcapStatus .NpcapPart'), (p) => p.dataset.state);"),
              R"(["okay","error"])");
    // The select's own value is appended to the options, which shows that the absent usb9 is still
    // selected and was not replaced by the first adapter.
    EXPECT_EQ(Page("return Array.from(document.getElementById('CaptureAdapter').options, (o) => o.value + '=' + o.text)"
                   " .concat(document.getElementById('CaptureAdapter').value);"),
              R"(["=Select a network adapter","eth0=eth0","wlan0=Wireless <i>",)"
              R"x("usb9=Saved adapter (currently unavailable)","usb9"])x");
    EXPECT_EQ(Page("return [document.getElementById('CaptureExitLag').checked, document.getElementById('SignatureVersion')"
                   ".textContent, document.getElementById('CaptureAdapter').disabled];"),
              R"([true,"Not loaded",false])");
    // A lower revision is ignored; a running session locks the controls.
    ASSERT_TRUE(Emit("capture-network", std::string(kCaptureNetwork)));
    ASSERT_TRUE(Publish(Sample("2", TrackingPhase::Running)));
    // The session locks all four controls, and the version still reads "Not loaded", so the event
    // above did not replace revision 4.
    EXPECT_EQ(Page("return ['CaptureAdapter', 'RefreshAdapters', 'ProbeAdapter', 'CaptureExitLag'].map((id) =>"
                   " document.getElementById(id).disabled).concat(document.getElementById('SignatureVersion').textContent);"),
              R"([true,true,true,true,"Not loaded"])");

    // Diagnostics: "Ok" and "Ok'nt" rows; an {Error} gives one row.
    Reply("RunDiagnostics", R"({"Checks":[{"Name":"WebView2","Passed":true,"Detail":"2.44"},)"
                            R"({"Name":"Capture","Passed":false,"Detail":"Missing."}]})");
    Click("#RunDiagnostics");
    // The class of the row's last child is joined to its text, so wording and colour are checked
    // together. The Detail texts are not part of the rows.
    EXPECT_TRUE(PageShows("return Array.from(document.querySelectorAll('#DiagnosticResults li'), (r) => r.textContent"
                          " + ':' + r.lastChild.className);",
                          R"(["WebView2 Ok:StatusGood","Capture Ok'nt:StatusBad"])"));
    Hold("RunDiagnostics");
    Click("#RunDiagnostics");
    EXPECT_TRUE(PageShows("const b = document.getElementById('RunDiagnostics'); return [b.disabled, b.textContent];",
                          R"([true,"Checking…"])"));
    ASSERT_TRUE(WaitUntil([&] { return Held("RunDiagnostics") == 1; }));
    Release("RunDiagnostics", false, R"({"Code":"UnknownCommand","Message":"Command RunDiagnostics not found."})");
    // The failed run replaces the two rows of the run before it; old results do not stay beside
    // the error.
    EXPECT_TRUE(PageShows("return Array.from(document.querySelectorAll('#DiagnosticResults li'), (r) => r.textContent);",
                          R"(["Diagnostics Ok'nt"])"));
    EXPECT_EQ(Property("RunDiagnostics", "disabled"), "false");

    // The signature command: until it lands, its refusal is the result.
    Click("#FetchLatestSignature");
    EXPECT_TRUE(TextIs("SignatureUpdateStatus", "Command FetchLatestSignature not found."));
    Reply("FetchLatestSignature", R"({"Message":"Signature 13 is ready; restart to use it."})");
    Click("#FetchLatestSignature");
    EXPECT_TRUE(TextIs("SignatureUpdateStatus", "Signature 13 is ready; restart to use it."));
    // An answer without a Message still needs a closing text, which the page supplies itself.
    Reply("FetchLatestSignature", "{}");
    Click("#FetchLatestSignature");
    EXPECT_TRUE(TextIs("SignatureUpdateStatus", "The signature check finished."));
  });
  EXPECT_EQ(code, 0);
}

// The console is filled from events and from a list, in mixed order and with one duplicate, and
// must come out sorted by sequence with at most 500 rows. Its scroll position follows new rows
// only when it was at the end.
TEST_F(SettingsPanelTests, TheConsoleKeepsTheHighest500InOrderAndStaysAtItsEnd) {
  const int code = RunPage([&](GtkShell&) {
    Refuse("ReadActivityLog", "Busy", "Busy.");
    ScriptMainWindow(Sample("1"));
    Refuse("ReadActivityLog", "Busy", "Busy.");
    ASSERT_TRUE(Open() && Shown("1"));
    OpenPanel("LogsSettingsTab");
    EXPECT_TRUE(PageShows("return document.querySelector('#ActivityLog .LogReadError')?.textContent ?? null;",
                          R"("Couldn't read the activity log.")"));
    std::string first = "[";
    // The list is built from 500 down to 1, so the page has to sort it. Sequence 1 carries markup
    // to show that messages are set as text.
    for (int sequence = 500; sequence >= 1; --sequence)
      first += Entry(sequence, sequence == 1 ? "<b>Started</b>." : "Line " + std::to_string(sequence)) +
               (sequence > 1 ? "," : "]");
    ASSERT_TRUE(Emit("activity-log", Entry(2, "Again.")));
    EXPECT_TRUE(PageShows("return document.querySelectorAll('#ActivityLog .LogRow').length;", "1"));
    EXPECT_EQ(Page("return document.querySelectorAll('#ActivityLog .LogReadError').length;"), "0");
    // The read's list arrives through the same door the application layer uses.
    Run("import('./Dom.mjs').then((dom) => dom.ActivityLogStatus(" + first + "))");
    EXPECT_TRUE(PageShows("return document.querySelectorAll('#ActivityLog .LogRow').length;", "500"));
    EXPECT_EQ(Page("const rows = document.querySelectorAll('#ActivityLog .LogRow');"
                   " return [rows[0].textContent, rows[1].textContent, rows[0].dataset.level];"),
              R"(["[INFO] <3:04:05 PM> <b>Started</b>.","[INFO] <3:04:05 PM> Again.","Info"])");
    // At the end: a new row keeps it there, and the 501st pushes out sequence 1.
    Run("const log = document.getElementById('ActivityLog'); log.scrollTop = log.scrollHeight");
    ASSERT_TRUE(Emit("activity-log", Entry(501, "Newest.")));
    EXPECT_TRUE(PageShows("return document.querySelector('#ActivityLog .LogRow:last-child .LogMessage').textContent;",
                          R"("Newest.")"));
    // With 501 added, sequence 1 is dropped and sequence 2, "Again.", is now the first row.
    EXPECT_EQ(Page("const rows = document.querySelectorAll('#ActivityLog .LogRow'); return [rows.length,"
                   " rows[0].querySelector('.LogMessage').textContent];"),
              R"([500,"Again."])");
    // One pixel of slack is allowed because scroll positions can be fractional.
    EXPECT_EQ(Page("const log = document.getElementById('ActivityLog');"
                   " return log.scrollHeight - log.scrollTop - log.clientHeight <= 1;"),
              "true");
    // Scrolled up, it stays where it was.
    Run("const log = document.getElementById('ActivityLog'); log.scrollTop = 100");
    ASSERT_TRUE(Emit("activity-log", Entry(502)));
    EXPECT_TRUE(PageShows("return document.querySelectorAll('#ActivityLog .LogRow')[0].querySelector('.LogMessage')"
                          ".textContent;", R"("Line 3")"));
    EXPECT_EQ(Page("return document.getElementById('ActivityLog').scrollTop;"), "100");
  });
  EXPECT_EQ(code, 0);
}

// The dialog opens at once with a loading text and fills in when the read is answered. It reads
// again on the second opening, so a refusal then replaces the text shown before.
TEST_F(SettingsPanelTests, TheNoticesDialogShowsTheTextOrWhyNot) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample("1")));
    Click("#SettingsTab");
    Hold("ReadLegalNotices");
    Click("#OpenLegalNotices");
    EXPECT_TRUE(PageShows("return document.getElementById('LegalNoticesDialog').open;", "true"));
    EXPECT_TRUE(TextIs("LegalNoticesText", "Loading licenses and notices…"));
    ASSERT_TRUE(WaitUntil([&] { return Held("ReadLegalNotices") == 1; }));
    // In this raw string the \n is still two characters, which JSON turns into a line break. The
    // expected text below has a real one.
    Release("ReadLegalNotices", true, R"("Dravel <notices> & more\nline two")");
    EXPECT_TRUE(TextIs("LegalNoticesText", "Dravel <notices> & more\nline two"));
    Click("#CloseLegalNotices");
    EXPECT_TRUE(PageShows("return document.getElementById('LegalNoticesDialog').open;", "false"));
    Refuse("ReadLegalNotices", "CommandRejected", "No.");
    Click("#OpenLegalNotices");
    // The host's own message "No." is not shown; the user gets the page's fixed advice instead.
    EXPECT_TRUE(TextIs("LegalNoticesText", "Couldn't load licenses and notices. Close this window and try again."));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
