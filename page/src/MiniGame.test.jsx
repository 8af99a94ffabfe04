import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import MiniGame, { GAME_OVER_FRAMES } from './MiniGame.jsx';

// Animation frames run only when the test calls runFrame(time).
function controlFrames() {
  const pending = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => pending.push(callback));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => pending.splice(0));
  return {
    runFrame(time) {
      const callbacks = pending.splice(0);
      act(() => callbacks.forEach((callback) => callback(time)));
    },
    get pending() {
      return pending.length;
    },
  };
}

function renderGame(props = {}) {
  const onExit = vi.fn();
  const view = render(<MiniGame isActive onExit={onExit} {...props} />);
  const ctx = view.container.querySelector('canvas').getContext('2d');
  return { ...view, onExit, ctx };
}

const texts = (ctx) => ctx.calls.filter((c) => c.name === 'fillText').map((c) => c.args[0]);

describe('Space Defender', () => {
  it('draws the field, the ship, an enemy and the score on its first frame', () => {
    const frames = controlFrames();
    const { ctx, container } = renderGame({ progressText: 'Verifying: a.dat', progressPercent: 42 });

    expect(screen.getByRole('heading', { level: 3 })).toHaveTextContent('SPACE DEFENDER');
    expect(screen.getByText('Arrow keys to move • Spacebar to shoot • ESC to exit')).toBeInTheDocument();
    const canvas = container.querySelector('canvas.mini-game-canvas');
    expect([canvas.width, canvas.height]).toEqual([600, 400]);
    expect(screen.getByText('42.0%')).toHaveClass('progress-percent');

    frames.runFrame(1500);
    const [fade] = ctx.calls;
    expect(fade).toMatchObject({ name: 'fillRect', args: [0, 0, 600, 400], fillStyle: 'rgba(0, 0, 0, 0.3)' });
    expect(ctx.calls.some((c) => c.name === 'fillRect' && c.fillStyle === '#E85D3A')).toBe(true);
    expect(ctx.calls.filter((c) => c.name === 'arc')).toHaveLength(1);
    expect(ctx.calls.at(-1)).toMatchObject({ name: 'fillText', args: ['Score: 0', 10, 30], font: '20px Arial' });
    expect(frames.pending).toBe(1);
  });

  it('hides the strip without progress text and renders nothing while inactive', () => {
    controlFrames();
    const { container, rerender, onExit } = renderGame();
    expect(container.querySelector('.mini-game-progress')).toBeNull();
    rerender(<MiniGame isActive={false} onExit={onExit} />);
    expect(container.innerHTML).toBe('');
  });

  it('captures every key, fires on space and leaves on Escape', () => {
    const frames = controlFrames();
    const pageHandler = vi.fn();
    document.body.addEventListener('keydown', pageHandler);
    const { onExit, ctx } = renderGame();

    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    document.body.dispatchEvent(space);
    expect(space.defaultPrevented).toBe(true);
    expect(pageHandler).not.toHaveBeenCalled();
    fireEvent.keyUp(document.body, { key: ' ' });

    frames.runFrame(100);
    const shots = ctx.calls.filter((c) => c.name === 'fillRect' && c.fillStyle === '#00FF00');
    expect(shots.map((c) => c.args)).toEqual([[298, 312, 4, 15]]);

    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onExit).toHaveBeenCalledTimes(1);
    document.body.removeEventListener('keydown', pageHandler);
  });

  it('leaves by its visible button, as by Escape', async () => {
    controlFrames();
    const { onExit } = renderGame();
    const leave = screen.getByRole('button', { name: 'Leave game' });
    expect(leave).toHaveAttribute('title', 'Leave the game (Esc)');
    fireEvent.click(leave);
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it('shows game over and restarts with R', () => {
    const frames = controlFrames();
    // Every enemy spawns straight above the ship, which stays in the middle.
    vi.spyOn(Math, 'random').mockReturnValue(285 / 570);
    const { ctx } = renderGame();
    for (let t = 1500; t < 2500 && !texts(ctx).includes('GAME OVER'); t += 1) frames.runFrame(t);
    expect(texts(ctx)).toEqual(expect.arrayContaining(['GAME OVER', 'Press R to restart']));

    ctx.calls.length = 0;
    fireEvent.keyDown(window, { key: ' ' });
    fireEvent.keyDown(window, { key: 'R' });
    frames.runFrame(3000);
    frames.runFrame(3001);
    expect(texts(ctx)).toEqual(['GAME OVER', 'Score: 0', 'Press R to restart', 'Score: 0']);
    expect(ctx.calls.filter((c) => c.name === 'fillRect' && c.fillStyle === '#00FF00')).toEqual([]);
  });

  it('rests once the game-over picture has settled and draws again on a key', () => {
    const frames = controlFrames();
    vi.spyOn(Math, 'random').mockReturnValue(285 / 570);
    const { ctx } = renderGame();
    let t = 1500;
    for (; t < 2500 && !texts(ctx).includes('GAME OVER'); t += 1) frames.runFrame(t);
    ctx.calls.length = 0;
    let drawn = 0;
    for (; frames.pending > 0 && drawn <= GAME_OVER_FRAMES; drawn += 1) frames.runFrame((t += 1));
    expect(frames.pending).toBe(0);
    expect(drawn).toBeLessThan(GAME_OVER_FRAMES);
    // Every frame of the rest would have drawn exactly this.
    expect(texts(ctx)).toEqual(Array(drawn).fill(['GAME OVER', 'Score: 0', 'Press R to restart']).flat());

    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(frames.pending).toBe(1);
    frames.runFrame((t += 1));
    expect(frames.pending).toBe(0);

    ctx.calls.length = 0;
    fireEvent.keyDown(window, { key: 'r' });
    frames.runFrame((t += 1));
    frames.runFrame((t += 1));
    expect(texts(ctx)).toEqual(['GAME OVER', 'Score: 0', 'Press R to restart', 'Score: 0']);
    expect(frames.pending).toBe(1);
  });

  it('stops its frames and key capture when closed', () => {
    const frames = controlFrames();
    const { unmount, onExit } = renderGame();
    unmount();
    expect(frames.pending).toBe(0);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onExit).not.toHaveBeenCalled();
  });
});
