// Stylesheets: the page's role and the stylesheets each role loads. The page
// requests its role's sheets as soon as it is parsed, before the module graph
// of the document layer is fetched and run, so they download and parse while
// the page would otherwise wait for its modules; the document layer's set-up
// then takes over those loads instead of starting its own.

const kStylesheets = {
  hud: ["Fonts", "Hud"],
  spots: ["Fonts", "Tokens", "Controls", "Session", "History", "GrindSpots", "ItemTooltip"],
  report: ["Fonts", "Tokens", "Controls", "Session", "SessionReport", "ItemTooltip"],
  main: ["Fonts", "Tokens", "Controls", "Session", "ItemTooltip", "LootEdit", "History", "Settings", "Buffs"],
};

// Loads requested early that no set-up has taken yet, by stylesheet name.
const early = new Map();

export function role() {
  const value = new URLSearchParams(globalThis.location.search).get("role");
  return value === "hud" || value === "spots" || value === "report" ? value : "main";
}

export function stylesheetNames(roleName) {
  return kStylesheets[roleName] ?? kStylesheets.main;
}

// A link element for the stylesheet; settles when it has loaded or failed.
function linkStylesheet(name) {
  return new Promise((resolve, reject) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = `Styles/${name}.css`;
    link.addEventListener("load", () => resolve(), { once: true });
    link.addEventListener("error", () => reject(new Error(`Could not load ${name} styles.`)), { once: true });
    document.head.append(link);
  });
}

// Starts loading the role's stylesheets, once, for the first set-up to take.
export function requestStylesheets(roleName) {
  if (early.size > 0) return;
  for (const name of stylesheetNames(roleName)) {
    const load = linkStylesheet(name);
    // A failure is reported by the set-up that takes the load, not here.
    load.catch(() => {});
    early.set(name, load);
  }
}

// The stylesheet's load: the one requested early when no set-up took it yet,
// else a new one.
export function loadStylesheet(name) {
  const load = early.get(name);
  if (!load) return linkStylesheet(name);
  early.delete(name);
  return load;
}
