// The only module that touches the shell's bridge (window.drovanta) and its alert box.

function bridge() {
  const shell = window.drovanta;
  if (!shell) throw new Error('Native bridge is not available');
  return shell;
}

// Resolves with the command's JSON result; rejects with the command's error string.
export async function invoke(command, args = {}) {
  return bridge().invoke(command, args);
}

// Delivers every emission's payload to the callback; returns the function that stops listening.
export function listen(event, callback) {
  return bridge().listen(event, callback);
}

export async function minimizeWindow() {
  return bridge().window.minimize();
}

export async function closeWindow() {
  return bridge().window.close();
}

// The shell shows this as a native information box that does not block the page.
export function showMessage(text) {
  window.alert(text);
}
