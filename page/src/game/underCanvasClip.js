// The game's canvas is opaque and covers its inner box completely, yet every frame the browser
// repaints whatever lies under that box: above all the scaled, dimmed background picture. Cutting
// a hole of that box out of the layers below the overlay changes no visible pixel and skips the work.
const UNDERLAYS = '.background-layer, .background-image, .content-layer';
const FAR = 100000;

// A clip path keeping everything except `hole`, given in window pixels, for an element whose box
// starts at (left, top). Two subpaths with even-odd filling: no seam joins the hole to the outside.
export function holeClipPath(hole, left = 0, top = 0) {
  const x1 = hole.left - left;
  const y1 = hole.top - top;
  const x2 = hole.right - left;
  const y2 = hole.bottom - top;
  return `path(evenodd, "M${-FAR} ${-FAR}H${FAR}V${FAR}H${-FAR}Z M${x1} ${y1}H${x2}V${y2}H${x1}Z")`;
}

// The canvas's inner box (inside its border), shrunk to whole pixels so the hole's edges need no
// smoothing; null when the canvas has no size (not laid out).
export function canvasHole(canvas) {
  if (canvas.clientWidth <= 0 || canvas.clientHeight <= 0) return null;
  const box = canvas.getBoundingClientRect();
  const left = box.left + canvas.clientLeft;
  const top = box.top + canvas.clientTop;
  const hole = {
    left: Math.ceil(left),
    top: Math.ceil(top),
    right: Math.floor(left + canvas.clientWidth),
    bottom: Math.floor(top + canvas.clientHeight),
  };
  return hole.right > hole.left && hole.bottom > hole.top ? hole : null;
}

// Clips the layers under the canvas while it is shown; returns the function that undoes it.
// The layers are only translated (never scaled or rotated), so their on-screen corner is their origin.
export function clipUnderCanvas(canvas) {
  const root = canvas.closest('.launcher-container');
  if (!root) return () => {};
  const layers = [...root.querySelectorAll(UNDERLAYS)];
  const update = () => {
    const hole = canvasHole(canvas);
    for (const layer of layers) {
      if (!hole) {
        layer.style.clipPath = '';
        continue;
      }
      const { left, top } = layer.getBoundingClientRect();
      layer.style.clipPath = holeClipPath(hole, left, top);
    }
  };
  update();
  // The canvas moves when the strip under it appears or the window changes size.
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
  observer?.observe(root);
  if (canvas.parentElement) observer?.observe(canvas.parentElement);
  return () => {
    observer?.disconnect();
    for (const layer of layers) layer.style.clipPath = '';
  };
}
