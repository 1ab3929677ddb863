// MonsterEditor: the small form that overrides the monster count, made on the
// first click of the count and placed beside it. Applying sends the typed
// text, or null (back to automatic counting) when the field is empty.

import { panelPosition } from "./Placement.mjs";

const kWidth = 240;
export const kMaxCountText = 20;

export class MonsterEditor {
  constructor({ dispatch, listen, root }) {
    this.dispatch = dispatch;
    this.listen = listen;
    this.root = root;
    this.form = null;
    this.count = "";
    this.busy = false;
    const label = document.getElementById("MonsterCountLabel");
    listen(label, "click", () => this.open(label));
  }

  create() {
    const form = document.createElement("form");
    form.id = "MonsterEditor";
    form.className = "MonsterEditor";
    form.hidden = true;
    form.noValidate = true;
    const field = document.createElement("input");
    Object.assign(field, { type: "text", inputMode: "numeric", maxLength: kMaxCountText, placeholder: "Automatic",
      autocomplete: "off" });
    field.setAttribute("aria-label", "Monsters defeated override");
    const apply = document.createElement("button");
    apply.type = "submit";
    apply.textContent = "Apply";
    form.append(field, apply);
    this.root.append(form);
    this.listen(form, "submit", (event) => {
      event.preventDefault();
      if (this.busy) return;
      const text = field.value;
      this.dispatch("command", { Action: "SetMonsterCount", Count: text === "" ? null : text });
      form.hidden = true;
    });
    this.listen(form, "keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      form.hidden = true;
    });
    this.form = form;
    this.field = field;
    this.apply = apply;
  }

  open(label) {
    if (!this.form) this.create();
    this.field.value = this.count;
    this.form.hidden = false;
    const place = panelPosition(label.getBoundingClientRect(), kWidth, this.form.offsetHeight, window.innerWidth,
      window.innerHeight);
    this.form.style.left = `${place.left}px`;
    this.form.style.top = `${place.top}px`;
    this.field.focus();
    this.field.select();
  }

  render(snapshot, busy) {
    this.busy = busy;
    this.count = snapshot?.MonstersDefeated ?? "";
    if (this.apply) this.apply.disabled = busy;
  }
}
