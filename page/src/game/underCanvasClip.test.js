import { afterEach, describe, expect, it, vi } from 'vitest';
import { canvasHole, clipUnderCanvas, holeClipPath } from './underCanvasClip.js';

function boxed(element, rect, inner = {}) {
  element.getBoundingClientRect = () => ({ ...rect, right: rect.left + rect.width, bottom: rect.top + rect.height });
  for (const [name, value] of Object.entries(inner)) Object.defineProperty(element, name, { value, configurable: true });
  return element;
}

function page() {
  document.body.innerHTML = `
    <div class="launcher-container">
      <div class="background-layer"><img class="background-image" alt=""><div class="gradient-overlay"></div></div>
      <div class="mini-game-overlay"><div class="mini-game-container"><canvas class="mini-game-canvas"></canvas></div></div>
      <div class="content-layer"></div>
    </div>`;
  const $ = (selector) => document.querySelector(selector);
  boxed($('.background-layer'), { left: 0, top: 0, width: 1280, height: 720 });
  boxed($('.background-image'), { left: -14.08, top: 0, width: 1408, height: 720 });
  boxed($('.content-layer'), { left: 0, top: 0, width: 1280, height: 720 });
  const canvas = boxed($('canvas'), { left: 337, top: 124.5, width: 606, height: 406 },
    { clientLeft: 3, clientTop: 3, clientWidth: 600, clientHeight: 400 });
  return { $, canvas };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('clip under the game canvas', () => {
  it('keeps everything but the hole, with no edge joining the two', () => {
    expect(holeClipPath({ left: 340, top: 128, right: 940, bottom: 527 }, -14.08, 0)).toBe(
      'path(evenodd, "M-100000 -100000H100000V100000H-100000Z M354.08 128H954.08V527H354.08Z")');
  });

  it('takes the inner box of the canvas, shrunk to whole pixels', () => {
    const { canvas } = page();
    expect(canvasHole(canvas)).toEqual({ left: 340, top: 128, right: 940, bottom: 527 });
    boxed(canvas, { left: 0, top: 0, width: 0, height: 0 }, { clientWidth: 0, clientHeight: 0 });
    expect(canvasHole(canvas)).toBeNull();
  });

  it('clips the picture and both layers in their own coordinates and undoes it', () => {
    const { $, canvas } = page();
    const undo = clipUnderCanvas(canvas);
    expect($('.background-layer').style.clipPath).toContain('M340 128H940V527H340Z');
    expect($('.content-layer').style.clipPath).toContain('M340 128H940V527H340Z');
    expect($('.background-image').style.clipPath).toContain('M354.08 128H954.08V527H354.08Z');
    expect($('.gradient-overlay').style.clipPath).toBe('');
    expect($('.mini-game-overlay').style.clipPath).toBe('');
    undo();
    for (const selector of ['.background-layer', '.background-image', '.content-layer']) {
      expect($(selector).style.clipPath).toBe('');
    }
  });

  it('follows the canvas when its container changes size', () => {
    const observers = [];
    vi.stubGlobal('ResizeObserver', class {
      constructor(callback) { this.callback = callback; this.targets = []; observers.push(this); }
      observe(target) { this.targets.push(target); }
      disconnect() { this.targets = []; }
    });
    const { $, canvas } = page();
    const undo = clipUnderCanvas(canvas);
    expect(observers[0].targets).toContain($('.mini-game-container'));
    boxed(canvas, { left: 337, top: 60, width: 606, height: 406 });
    observers[0].callback([]);
    expect($('.background-layer').style.clipPath).toContain('M340 63H940V463H340Z');
    undo();
    expect(observers[0].targets).toEqual([]);
    vi.unstubAllGlobals();
  });

  it('does nothing outside the launcher', () => {
    const canvas = document.createElement('canvas');
    expect(() => clipUnderCanvas(canvas)()).not.toThrow();
  });
});
