// LegalNotices: the licences dialog: opened from the settings footer, it reads
// the notices text from the host each time and shows it as text.

import { invokeCommand } from "./HostBridge.mjs";

export const kNoticesFailed = "Couldn't load licenses and notices. Close this window and try again.";

export class LegalNotices {
  // `active` tells whether the page is still set up when the read returns.
  constructor({ listen, active }) {
    const dialog = document.getElementById("LegalNoticesDialog");
    const text = document.getElementById("LegalNoticesText");
    let reads = 0;
    listen(document.getElementById("OpenLegalNotices"), "click", () => {
      if (dialog.open) return;
      const read = ++reads;
      text.textContent = "Loading licenses and notices…";
      dialog.showModal();
      invokeCommand("ReadLegalNotices", {}).then(
        (notices) => {
          if (read === reads && active()) text.textContent = typeof notices === "string" ? notices : kNoticesFailed;
        },
        () => {
          if (read === reads && active()) text.textContent = kNoticesFailed;
        });
    });
    listen(document.getElementById("CloseLegalNotices"), "click", () => dialog.close());
  }
}
