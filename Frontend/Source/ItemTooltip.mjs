// ItemTooltip: the window's one item tooltip: the tier's art, name, category,
// id, icon, market and vendor prices and, for items of the current session,
// the valuation line; placed beside its anchor. Every host text is set as text.

import { tierName } from "./ClassTable.mjs";
import { money, valuation } from "./Formatting.mjs";
import { showItemIcon } from "./ItemIcons.mjs";
import { tooltipPosition } from "./Placement.mjs";

export const kTooltipWidth = 380;
const kSilver = "Assets/images/tooltip/Silver.png";

const element = (tag, className, text) => {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
};

function priceGroup(heading, label, value) {
  const group = element("section", "TooltipPriceGroup");
  const line = element("p", "TooltipPrice");
  line.append(element("span", "", label));
  if (value !== null && value !== undefined) {
    const silver = element("img", "TooltipSilver");
    silver.src = kSilver;
    silver.alt = "";
    line.append(silver);
  }
  line.append(element("span", "TooltipPriceValue", value === null || value === undefined ? "N/A" : money(value)));
  group.append(element("h3", "", heading), line);
  return group;
}

export class ItemTooltip {
  // `blocked` tells whether the loot editor is open (no tooltip then).
  constructor(panel, listen, blocked) {
    this.panel = panel;
    this.blocked = blocked;
    this.anchor = null;
    this.icon = element("img", "TooltipIconImage");
    this.icon.alt = "";
    this.icon.draggable = false;
    this.placeholder = element("span", "UnknownItem");
    const hide = () => this.hide();
    listen(document, "scroll", hide, { capture: true, passive: true });
    listen(window, "blur", hide);
  }

  // `session`: the row belongs to the current session (the valuation line shows).
  show(row, anchor, { session = true } = {}) {
    if (this.blocked()) return;
    const tier = tierName(row.Tier);
    const panel = this.panel;
    panel.dataset.tier = tier;
    panel.style.backgroundImage = `url("Assets/images/tooltip/Background${tier}.png")`;
    const frame = element("div", "TooltipFrame");
    frame.style.backgroundImage = `url("Assets/images/tooltip/Frame${tier}.png")`;
    const iconSlot = element("span", "TooltipIcon");
    iconSlot.append(this.icon, this.placeholder);
    showItemIcon(this.icon, row.IconKey, String(row.ItemId), this.placeholder);
    const titles = element("div", "TooltipTitles");
    titles.append(element("p", "TooltipName", row.Name ?? `Item ${row.ItemId}`),
      element("p", "TooltipCategory", row.Category || (row.Trash ? "Trash" : "General")),
      element("p", "TooltipId", `ID: ${row.ItemId}`));
    const header = element("div", "TooltipHeader");
    header.append(iconSlot, titles);
    const body = [frame, header];
    const market = row.MarketPrice ?? null;
    const vendor = row.VendorPrice ?? null;
    if (market === null && vendor === null) {
      body.push(element("p", "TooltipNoPrices", "No price data available"));
    } else {
      body.push(priceGroup("Central Market Information", "Market Price: ", market),
        priceGroup("Vendor Information", "Vendor Price: ", vendor));
    }
    const line = session ? valuation(row.Quantity, row.UnitPrice) : "";
    if (line) body.push(element("p", "TooltipValuation", line));
    panel.replaceChildren(...body);
    panel.hidden = false;
    this.anchor = anchor;
    this.place();
  }

  place() {
    if (!this.anchor || this.panel.hidden) return;
    const place = tooltipPosition(this.anchor.getBoundingClientRect(), kTooltipWidth, this.panel.offsetHeight,
      window.innerWidth, window.innerHeight);
    this.panel.style.left = `${place.left}px`;
    this.panel.style.top = `${place.top}px`;
  }

  hide() {
    this.panel.hidden = true;
    this.anchor = null;
  }
}
