// MarketPanel: the Market panel's price status for the configured region:
// statuses taken per region (MarketRules), the refresh button, and the
// loading dialog that Escape cannot close while the region's prices download.

import { acceptMarketStatus, isMarketLoading, kNoPrices, loadingText, marketText, newMarketState,
  rememberMarketError } from "./MarketRules.mjs";

const byId = (id) => document.getElementById(id);

export class MarketPanel {
  constructor({ dispatch, listen }) {
    this.state = newMarketState();
    this.region = "";
    this.unplaced = null;
    this.busy = false;
    this.text = kNoPrices;
    this.dialog = byId("MarketLoading");
    listen(byId("MarketRefresh"), "click", () => dispatch("market-refresh", {}));
    listen(this.dialog, "cancel", (event) => event.preventDefault());
    // A modal dialog may also close on Escape without its cancel event.
    listen(this.dialog, "keydown", (event) => {
      if (event.key === "Escape") event.preventDefault();
    });
    listen(this.dialog, "close", () => {
      if (isMarketLoading(this.state, this.region)) this.dialog.showModal();
      else byId("MarketRegion").focus();
    });
  }

  status(status) {
    if (acceptMarketStatus(this.state, status)) this.draw();
  }

  // A failed read or refresh: its text stands for the configured region,
  // which counts as idle. A failure that comes before the first snapshot
  // waits for it to name the region.
  error(text) {
    if (this.region === "") {
      this.unplaced = String(text ?? "");
      return;
    }
    rememberMarketError(this.state, this.region, String(text ?? ""));
    this.draw();
  }

  render(snapshot, busy) {
    this.busy = busy;
    if (snapshot?.Config) this.region = String(snapshot.Config.Region ?? "");
    if (this.region !== "" && this.unplaced !== null) {
      rememberMarketError(this.state, this.region, this.unplaced);
      this.unplaced = null;
    }
    this.draw();
  }

  draw() {
    const loading = isMarketLoading(this.state, this.region);
    this.text = marketText(this.state, this.region, this.text);
    byId("MarketStatus").textContent = this.text;
    byId("MarketRefresh").disabled = loading;
    byId("MarketRegion").disabled = loading || this.busy;
    this.dialog.querySelector(".LoadingText").textContent = loadingText(this.region);
    if (loading && !this.dialog.open) this.dialog.showModal();
    if (!loading && this.dialog.open) this.dialog.close();
  }
}
