// Stand-in for the front end: speaks the shell's page protocol in its
// smallest form and closes the window when asked.
(() => {
  "use strict";

  const listeners = new Map();
  const channels = new Map();

  // Resolves with the command's value; rejects with its error as sent.
  async function invoke(cmd, args = {}) {
    const text = await window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ cmd, args }));
    const answer = JSON.parse(text);
    if ("err" in answer) throw answer.err;
    return answer.ok;
  }

  function listen(name, callback) {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(callback);
    return () => listeners.get(name).delete(callback);
  }

  window.__velmoraEvent = (name, payload) => {
    for (const callback of listeners.get(name) ?? []) callback(payload);
  };
  window.__velmoraChannel = (id, payload) => channels.get(id)?.(payload);

  window.velmora = { invoke, listen, channels };

  // Nothing here can hold unsaved work, so a close request closes at once.
  listen("close-requested", () => invoke("close_window"));

  document.getElementById("status").textContent = "The editor's front end is not built into this program yet.";
})();
