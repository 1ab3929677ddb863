#pragma once
// OverlayHarness: the page harness set up as the host of the HUD, the spot
// picker and the session report: their windows as the program builds them,
// their first reads scripted, the records they receive made with the tracking
// library's own writer, and a recorder of the canvas calls a graph makes.
// Test-only.

#include "Desktop/Tests/Run/PageHarness.hpp"
#include "Frontend/Tests/SnapshotSamples.hpp"

#include <string>

namespace Desktop::Testing {

using Logic::TrackingPhases::TrackingPhase;
using Tracking::PageRecords::LootRow;
using Tracking::PageRecords::SessionRatePoint;
using Tracking::SnapshotRecords::HudSnapshot;
using Tracking::SnapshotRecords::TrackingSnapshot;

class OverlayHarness : public PageHarness {
 protected:
  // A frameless, transparent window of the embedded page in `role`.
  static Platform::Shell::WindowSettings Window(std::string label, std::string url, double width, double height) {
    auto settings = ApplicationContext::MainWindowSettings();
    settings.Label = std::move(label);
    settings.Url = std::move(url);
    settings.Width = width;
    settings.Height = height;
    settings.Minimizable = false;
    return settings;
  }
  static Platform::Shell::WindowSettings HudWindow() {
    auto settings = Window("hud", "index.html?role=hud", 502, 361);
    settings.Title = "HUD";
    settings.AlwaysOnTop = true;
    settings.Focusable = false;
    settings.SkipTaskbar = true;
    return settings;
  }
  static Platform::Shell::WindowSettings SpotsWindow() {
    auto settings = Window("spots", "index.html?role=spots", 609, 705);
    settings.Title = "Select a Spot";
    return settings;
  }
  static Platform::Shell::WindowSettings ReportWindow(std::string_view encoded_id, double height) {
    auto settings = Window("report", "index.html?role=report&id=" + std::string(encoded_id) + "&presentation=1", 534,
                           height + 8);
    settings.Title = "Venk's Session Report";
    return settings;
  }

  static std::string Json(const HudSnapshot& hud) { return Tracking::SnapshotJson::RecordJson(hud); }
  static std::string Json(const TrackingSnapshot& snapshot) { return Tracking::SnapshotJson::RecordJson(snapshot); }

  static LootRow Row(uint32_t item_id, std::optional<std::string> gross, std::string quantity = "1") {
    LootRow row = Frontend::SnapshotSamples::SampleRow(item_id);
    row.Trash = false;
    row.Category = "General";
    row.Tier = std::nullopt;
    row.Name = "Item " + std::to_string(item_id) + " name";
    row.Quantity = std::move(quantity);
    row.Gross = std::move(gross);
    return row;
  }

  // A running HUD snapshot at `revision`.
  static HudSnapshot Hud(std::string revision) {
    HudSnapshot hud = Frontend::SnapshotSamples::SampleHud(std::move(revision));
    hud.Phase = TrackingPhase::Running;
    hud.Config.Window.HudOpacity = 100;
    return hud;
  }

  bool OpenHud(const HudSnapshot& hud) {
    Reply("read_hud", Json(hud));
    Reply("ReadUiAssets", R"({"Fonts":[]})");
    Reply("hud_drag", "null");
    return Open(HudWindow(), {100, 60}) && Shown(hud.Revision);
  }
  bool PublishHud(const HudSnapshot& hud) { return Emit("hud-state", Json(hud)) && Shown(hud.Revision); }

  bool Shown(const std::string& revision) {
    return PageShows("return document.getElementById('ApplicationRoot')?.dataset.revision ?? '';", Js(revision));
  }

  // The spot picker's first reads: the tracker's state and `catalogue`.
  bool OpenSpots(const Tracking::ReplyRecords::CatalogueReply& catalogue) {
    Reply("tracking_command", Json(Frontend::SnapshotSamples::SampleSnapshot("1")));
    Reply("read_catalogue", Tracking::SnapshotJson::RecordJson(catalogue));
    Reply("ReadUiAssets", R"({"Fonts":[]})");
    Reply("window_action", "null");
    return Open(SpotsWindow(), {100, 60}) && Shown("1");
  }

  static Tracking::PageRecords::SpotEntry Spot(std::string id, std::string name, std::string category,
                                               std::string activity) {
    Tracking::PageRecords::SpotEntry spot;
    spot.Id = std::move(id);
    spot.Name = std::move(name);
    spot.Category = std::move(category);
    spot.Activity = std::move(activity);
    return spot;
  }

  // The names the picker lists, in order.
  std::string SpotNames() {
    return Page("return Array.from(document.querySelectorAll('#ZoneList .SpotName'), (n) => n.textContent);");
  }

  // A saved session of `items` loot rows; buffs and a graph when asked.
  static Tracking::ReplyRecords::SavedSessionReport SampleReport(int items, bool buffs, bool graph) {
    Tracking::ReplyRecords::SavedSessionReport report;
    report.Session = Frontend::SnapshotSamples::SampleSnapshot("1");
    report.Session.Loot.clear();
    for (int id = 1; id <= items; ++id) {
      auto row = Row(static_cast<uint32_t>(id), std::to_string(id * 10), std::to_string(100 - id));
      row.Trash = id % 5 == 0;
      row.Tier = static_cast<uint8_t>(id % 3);
      report.Session.Loot.push_back(row);
    }
    report.Session.ZoneName = "Sunken <b>Quarry</b>";
    report.Session.ElapsedMilliseconds = "3723000";
    report.Session.MonstersDefeated = "12845";
    report.Session.KnownGross = "41000000";
    report.Session.KnownNet = "35670000";
    report.Session.KnownBuffCost = "1000000";
    report.Session.KnownProfit = "34670000";
    report.Session.ProfitComplete = false;
    report.ProfileName = "Venk";
    report.ClassName = "Warrior";
    report.Level = 62;
    report.Specialization = "Awakening";
    report.DateLabel = "2024-05-01T12:30:00Z";
    if (buffs) {
      Tracking::PageRecords::BuffSummary drop{.Id = "event-hot-time-50", .Name = "Hot Time", .Category = "Event"};
      drop.Rate = "50";
      drop.Amount = "12.5";
      Tracking::PageRecords::BuffSummary food{.Id = "food", .Name = "Hearty Meal", .Category = "Food"};
      report.Buffs = {drop, food};
    }
    if (graph) report.SilverPerHourGraph = {{"600000", "12000000"}, {"1800000", "15500000"}, {"3600000", "14000000"}};
    return report;
  }

  // The report window over `report` (its id written as the host encodes it).
  bool OpenReport(const Tracking::ReplyRecords::SavedSessionReport& report, std::string_view encoded_id = "%73%31",
                  double height = 535) {
    Reply("read_saved_report", Tracking::SnapshotJson::RecordJson(report));
    return OpenReportWindow(encoded_id, height);
  }
  bool OpenReportWindow(std::string_view encoded_id = "%73%31", double height = 535) {
    Reply("tracking_command", Json(Frontend::SnapshotSamples::SampleSnapshot("1")));
    Reply("ReadUiAssets", R"({"Fonts":[]})");
    Reply("window_action", "null");
    return Open(ReportWindow(encoded_id, height), {100, 60});
  }

  // Waits until every page image of the window ("Assets/...") has loaded; false with the ones that did not.
  bool PageImagesLoad() {
    return PageShows("return Array.from(document.images).filter((i) => (i.getAttribute('src') ?? '').startsWith('Assets/')"
                     " && !(i.complete && i.naturalWidth > 0)).map((i) => i.getAttribute('src'));",
                     "[]");
  }

  // From now on every call a graph makes on a 2D canvas is kept in
  // window.__canvasCalls as [name, ...its number and text arguments].
  void RecordCanvas() {
    Run(R"JS(window.__canvasCalls = [];
      if (!window.__canvasRecorded) {
        window.__canvasRecorded = true;
        for (const name of ["clearRect", "drawImage", "moveTo", "lineTo", "fillText", "stroke", "fill"]) {
          const original = CanvasRenderingContext2D.prototype[name];
          CanvasRenderingContext2D.prototype[name] = function (...args) {
            window.__canvasCalls.push([name, ...args.filter((a) => typeof a === "number" || typeof a === "string")]);
            return original.apply(this, args);
          };
        }
      })JS");
  }
  std::string CanvasCount(std::string_view name) {
    return Page("return window.__canvasCalls.filter((c) => c[0] === " + Js(name) + ").length;");
  }
};

}  // namespace Desktop::Testing
