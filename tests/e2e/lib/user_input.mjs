// The user's own input, as the X server delivers it (the XTEST extension through xdotool): what a
// page cannot fake by script.
import { mainWindowOf, waitFor, xdotool } from './harness.mjs';

// The pointer over the middle of the program's main window (the window then gets the keys too).
async function pointAtMainWindow(pid) {
  const window = await waitFor('the main window shown', () => {
    const w = mainWindowOf(pid);
    return w?.mapped && w.width > 0 && w;
  });
  xdotool('mousemove', String(window.x + Math.floor(window.width / 2)), String(window.y + Math.floor(window.height / 2)));
}

// A click of the left button in the middle of the main window.
export async function clickInMainWindow(pid) {
  await pointAtMainWindow(pid);
  xdotool('click', '1');
}

// A key pressed and released in the main window ("x" unless told).
export async function pressKeyInMainWindow(pid, key = 'x') {
  await pointAtMainWindow(pid);
  xdotool('key', key);
}

// Text typed in the main window, key by key.
export async function typeInMainWindow(pid, text) {
  await pointAtMainWindow(pid);
  xdotool('type', '--delay', '30', text);
}
