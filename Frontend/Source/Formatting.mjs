// Formatting: the page's number, time and date texts. Money and quantities are
// decimal texts and stay exact (BigInt); only the compact labels go through
// floating point. Pure; node imports it without a DOM.

export const kNoValue = "—";

const kWholeNumber = /^-?[0-9]+$/;
const kUnsigned20 = /^[0-9]{1,20}$/;
// An RFC 3339 date-time: date, "T", time with an optional fraction, "Z" or an offset.
const kDateTime = /^[0-9]{4}-[0-9]{2}-[0-9]{2}[Tt][0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?([Zz]|[+-][0-9]{2}:[0-9]{2})$/;

const compactFormat = new Intl.NumberFormat("en-US", { notation: "compact", maximumFractionDigits: 1 });
const decimalFormat = new Intl.NumberFormat("en-US", { maximumFractionDigits: 1 });
const groupedFormat = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

// Digits grouped by three from the right; a leading "-" becomes "−". Null or
// absent is "—"; a text that is not a whole number is shown as it stands.
export function money(value) {
  if (value === null || value === undefined) return kNoValue;
  const text = String(value);
  if (!kWholeNumber.test(text)) return text;
  const negative = text.startsWith("-");
  const digits = negative ? text.slice(1) : text;
  const grouped = digits.replace(/\B(?=([0-9]{3})+$)/g, ",");
  return negative ? `−${grouped}` : grouped;
}

// Whole numbers of a decimal text as a BigInt; anything else is 0.
export function exact(text) {
  return typeof text === "string" && kWholeNumber.test(text) ? BigInt(text) : 0n;
}

// "<h>h <m>m <s>s" of a milliseconds text (empty as 0), hours unbounded.
export function elapsed(milliseconds) {
  const seconds = exact(String(milliseconds ?? "")) / 1000n;
  return `${seconds / 3600n}h ${(seconds / 60n) % 60n}m ${seconds % 60n}s`;
}

export function isDateTime(text) {
  return typeof text === "string" && kDateTime.test(text) && !Number.isNaN(Date.parse(text));
}

// The en-US local date-time of an RFC 3339 text; any other text unchanged.
export function sessionDate(text) {
  return isDateTime(text) ? new Date(text).toLocaleString("en-US") : String(text ?? "");
}

// "3:04:05 PM": the local time without a leading zero on the hour.
export function localTime(text) {
  return new Date(text).toLocaleTimeString("en-US", {
    hour: "numeric", minute: "2-digit", second: "2-digit", hour12: true,
  });
}

// en-US compact notation with at most one decimal ("250K", "1.7M").
export function compact(number) {
  return compactFormat.format(number);
}

// At most one decimal ("12.5", "90").
export function oneDecimal(number) {
  return decimalFormat.format(number);
}

// Locale grouping of a count ("1,369").
export function grouped(number) {
  return groupedFormat.format(Number(number));
}

// "3 × 100 = 300" when both are unsigned decimal texts of 1 to 20 digits, else "".
export function valuation(quantity, unitPrice) {
  if (!kUnsigned20.test(String(quantity ?? "")) || !kUnsigned20.test(String(unitPrice ?? ""))) return "";
  const total = BigInt(quantity) * BigInt(unitPrice);
  return `${money(quantity)} × ${money(unitPrice)} = ${money(total.toString())}`;
}

// The difference of two money texts, exactly, as money.
export function difference(minuend, subtrahend) {
  return money((exact(minuend) - exact(subtrahend)).toString());
}

// The silver total's tooltip of a session: gross, tax, buff cost and profit,
// one per line, and the note when the profit is incomplete.
export function silverBreakdown(session) {
  const lines = [
    `Gross loot: ${money(session.KnownGross)}`,
    `Tax: ${difference(session.KnownGross, session.KnownNet)}`,
    `Buff cost: ${money(session.KnownBuffCost)}`,
    `Profit after costs: ${money(session.KnownProfit)}`,
  ];
  if (!session.ProfitComplete) lines.push("Incomplete estimate: unknown costs or loot values are omitted.");
  return lines.join("\n");
}

export function titleCase(text) {
  return String(text ?? "").toLowerCase().replace(/(^|[\s\-/(])(\p{L})/gu, (_, lead, letter) => lead + letter.toUpperCase());
}
