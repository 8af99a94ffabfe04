import { useEffect, useLayoutEffect, useRef } from 'react';
import ProgressStrip from './ProgressStrip.jsx';
import { runFrame } from './game/frame.js';
import { clipUnderCanvas } from './game/underCanvasClip.js';
import { CANVAS_HEIGHT, CANVAS_WIDTH, createGameState, pressKey, releaseKey, resetGame } from './game/rules.js';

// Frames drawn after the game ends; by then the trails have faded out and every further frame
// would repaint the same picture.
export const GAME_OVER_FRAMES = 60;

// `progressControls`: shown under the progress strip, within reach of the mouse while the game
// holds the keyboard.
export default function MiniGame({
  isActive, progressText = '', progressPercent = 0, progressMoving = true, progressControls = null, onExit,
}) {
  const canvasRef = useRef(null);
  const gameRef = useRef(null);
  if (gameRef.current === null) gameRef.current = createGameState();
  // The parent's callback may change identity on every render; the loop must not restart for it.
  const onExitRef = useRef(onExit);
  onExitRef.current = onExit;

  // In the same commit as the overlay itself, so no frame shows the hole without the canvas.
  useLayoutEffect(() => {
    if (!isActive || !canvasRef.current) return undefined;
    return clipUnderCanvas(canvasRef.current);
  }, [isActive]);

  useEffect(() => {
    if (!isActive) return undefined;
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return undefined;

    const game = gameRef.current;
    resetGame(game);
    let frameId = 0;
    let overFrames = 0;

    // Captured on the window so no key reaches the page while the game runs.
    function handleKeyDown(event) {
      event.stopPropagation();
      event.preventDefault();
      if (pressKey(game, event.key)) onExitRef.current?.();
      else wake();
    }
    function handleKeyUp(event) {
      event.stopPropagation();
      event.preventDefault();
      releaseKey(game, event.key);
    }
    function frame(time) {
      frameId = 0;
      runFrame(ctx, game, time);
      overFrames = game.gameOver ? overFrames + 1 : 0;
      // The game-over picture has settled: the loop rests until a key may restart the game.
      if (overFrames < GAME_OVER_FRAMES) frameId = requestAnimationFrame(frame);
    }
    function wake() {
      if (frameId === 0) frameId = requestAnimationFrame(frame);
    }

    window.addEventListener('keydown', handleKeyDown, true);
    window.addEventListener('keyup', handleKeyUp, true);
    frameId = requestAnimationFrame(frame);
    return () => {
      cancelAnimationFrame(frameId);
      window.removeEventListener('keydown', handleKeyDown, true);
      window.removeEventListener('keyup', handleKeyUp, true);
    };
  }, [isActive]);

  if (!isActive) return null;
  return (
    <div className="mini-game-overlay">
      <div className="mini-game-container">
        {/* The way out for the mouse; Escape does the same. */}
        <button
          type="button"
          className="mini-game-leave-button"
          title="Leave the game (Esc)"
          onClick={() => onExitRef.current?.()}
        >
          Leave game
        </button>
        <div className="mini-game-header">
          <h3>SPACE DEFENDER</h3>
          <p>Arrow keys to move • Spacebar to shoot • ESC to exit</p>
        </div>
        <canvas ref={canvasRef} className="mini-game-canvas" width={CANVAS_WIDTH} height={CANVAS_HEIGHT} />
        {progressText !== '' && (
          <ProgressStrip text={progressText} percent={progressPercent} moving={progressMoving}>
            {progressControls}
          </ProgressStrip>
        )}
      </div>
    </div>
  );
}
