// jsdom has no canvas: a 2D context that records what is drawn.
export function createRecordingContext() {
  const calls = [];
  const record = (name) => (...args) => calls.push({ name, args, fillStyle: ctx.fillStyle, font: ctx.font });
  const ctx = {
    calls,
    fillStyle: '#000',
    font: '10px sans-serif',
    textAlign: 'start',
    shadowBlur: 0,
    shadowColor: 'transparent',
    fillRect: record('fillRect'),
    fillText: record('fillText'),
    beginPath: record('beginPath'),
    moveTo: record('moveTo'),
    lineTo: record('lineTo'),
    closePath: record('closePath'),
    fill: record('fill'),
    arc: record('arc'),
  };
  return ctx;
}

export function installCanvasMock() {
  const contexts = new WeakMap();
  HTMLCanvasElement.prototype.getContext = function getContext(kind) {
    if (kind !== '2d') return null;
    if (!contexts.has(this)) contexts.set(this, createRecordingContext());
    return contexts.get(this);
  };
}
