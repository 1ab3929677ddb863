// HostBridge: the page's three ways to the desktop host: commands, events and
// item-icon URLs. Without the desktop host (the page opened elsewhere) commands
// and subscriptions fail with fixed sentences and icon URLs are empty.

const host = () => globalThis.__DRAVEL_HOST__;

export const hasHost = () => Boolean(host());

export async function invokeCommand(command, args) {
  const bridge = host();
  if (!bridge) throw new Error("Open VenkTracker in its desktop window to connect to the backend.");
  return bridge.invoke(command, args);
}

export async function listenEvent(name, callback) {
  const bridge = host();
  if (!bridge) throw new Error("Desktop connection unavailable.");
  return bridge.listen(name, (event) => callback(event.payload));
}

export function iconUrl(key) {
  const bridge = host();
  return bridge ? bridge.convertFileSrc(key, "venk-icon") : "";
}

// The URL of a user UI asset ("venk-ui") by its asset key.
export function uiAssetUrl(key) {
  const bridge = host();
  return bridge ? bridge.convertFileSrc(key, "venk-ui") : "";
}
