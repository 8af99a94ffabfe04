import { describe, expect, it } from 'vitest';
import {
  CANVAS_HEIGHT, SHIP_START_X, SHIP_START_Y, createGameState, enemySpeedCeiling, fireShot, moveShip, moveShots,
  pressKey, releaseKey, restartIfRequested, spawnEnemyIfDue, updateEnemies,
} from './rules.js';

const enemyAt = (x, y, speed = 0) => ({ x, y, width: 30, height: 30, speed });
const shotAt = (x, y) => ({ x, y, width: 4, height: 15 });

function gameWith(changes) {
  return Object.assign(createGameState(), changes);
}

describe('ship movement', () => {
  it.each([
    ['accelerates left', { ArrowLeft: true }, 0, -0.8],
    ['accelerates right', { ArrowRight: true }, 0, 0.8],
    ['cancels out with both arrows', { ArrowLeft: true, ArrowRight: true }, 2, 2],
    ['slows down with friction', {}, 4, 3.4],
    ['is capped at the top speed', { ArrowRight: true }, 5.9, 6],
    ['is capped at the top speed leftwards', { ArrowLeft: true }, -5.5, -6],
  ])('%s', (_, keys, vx, expectedVx) => {
    const game = gameWith({ keys });
    game.player.vx = vx;
    moveShip(game);
    expect(game.player.vx).toBeCloseTo(expectedVx);
    expect(game.player.x).toBeCloseTo(SHIP_START_X + expectedVx);
  });

  it.each([
    ['left edge', 2, -6, { ArrowLeft: true }, 0],
    ['right edge', 568, 6, { ArrowRight: true }, 570],
  ])('stops at the %s', (_, x, vx, keys, expectedX) => {
    const game = gameWith({ keys });
    game.player.x = x;
    game.player.vx = vx;
    moveShip(game);
    expect(game.player.x).toBe(expectedX);
    expect(game.player.vx).toBe(0);
  });
});

describe('shots', () => {
  it('fires from the ship nose and flies 8 pixels a frame until it leaves the top', () => {
    const game = createGameState();
    pressKey(game, ' ');
    expect(game.bullets).toEqual([shotAt(SHIP_START_X + 13, SHIP_START_Y)]);
    expect(game.keys[' ']).toBe(true);

    game.bullets = [shotAt(100, 8), shotAt(100, 7)];
    moveShots(game);
    expect(game.bullets).toEqual([shotAt(100, 0)]);
  });

  it('cannot be fired once the game is over', () => {
    const game = gameWith({ gameOver: true });
    fireShot(game);
    pressKey(game, ' ');
    expect(game.bullets).toEqual([]);
  });

  it('Escape asks to leave without marking a key', () => {
    const game = createGameState();
    expect(pressKey(game, 'Escape')).toBe(true);
    expect(pressKey(game, 'ArrowLeft')).toBe(false);
    releaseKey(game, 'ArrowLeft');
    expect(game.keys).toEqual({ ArrowLeft: false });
  });
});

describe('spawning', () => {
  it('spawns on the first frame of a new game at exactly the lowest speed', () => {
    const game = createGameState();
    spawnEnemyIfDue(game, 1001, () => 0.999);
    expect(game.enemies).toHaveLength(1);
    expect(game.enemies[0]).toMatchObject({ y: -30, width: 30, height: 30, speed: 0.8 });
    expect(game.enemies[0].x).toBeCloseTo(0.999 * 570);
    expect(game.lastEnemySpawn).toBe(1001);
  });

  it('waits more than 1000 ms between spawns', () => {
    const game = gameWith({ lastEnemySpawn: 5000 });
    spawnEnemyIfDue(game, 6000, () => 0.5);
    expect(game.enemies).toHaveLength(0);
    spawnEnemyIfDue(game, 6000.5, () => 0.5);
    expect(game.enemies).toHaveLength(1);
  });

  it.each([
    [0, 0.8], [49, 0.8], [50, 1.05], [120, 1.3], [500, 3.3], [550, 3.5], [5000, 3.5],
  ])('at score %i draws speeds from [0.8, %f)', (score, ceiling) => {
    expect(enemySpeedCeiling(score)).toBeCloseTo(ceiling);
    const game = gameWith({ score });
    spawnEnemyIfDue(game, 2000, () => 0);
    spawnEnemyIfDue(game, 4000, () => 0.9999);
    expect(game.enemies[0].speed).toBe(0.8);
    expect(game.enemies[1].speed).toBeCloseTo(0.8 + 0.9999 * (ceiling - 0.8));
    expect(game.enemies[1].speed).toBeLessThanOrEqual(ceiling);
  });
});

describe('enemies', () => {
  it.each([
    ['just inside the 6-pixel margin on the left', shotAt(100 - 6 - 3.5, 110), 10],
    ['just outside the margin on the left', shotAt(100 - 6 - 4, 110), 0],
    ['just inside the margin below', shotAt(110, 100 + 30 + 5.5), 10],
    ['just outside the margin below', shotAt(110, 100 + 30 + 6), 0],
    ['just outside the margin on the right', shotAt(100 + 30 + 6, 110), 0],
  ])('a shot %s', (_, shot, points) => {
    const game = gameWith({ enemies: [enemyAt(100, 100)], bullets: [shot] });
    updateEnemies(game);
    expect(game.score).toBe(points);
    expect(game.enemies).toHaveLength(points ? 0 : 1);
    expect(game.bullets).toHaveLength(points ? 0 : 1);
  });

  it('two shots on one enemy score 20 and leave other shots flying', () => {
    const far = shotAt(400, 50);
    const game = gameWith({ enemies: [enemyAt(100, 100)], bullets: [shotAt(105, 110), shotAt(120, 125), far] });
    updateEnemies(game);
    expect(game.score).toBe(20);
    expect(game.enemies).toEqual([]);
    expect(game.bullets).toEqual([far]);
  });

  it('moves down by its speed and leaves at the bottom without cost', () => {
    const game = gameWith({ enemies: [enemyAt(10, 50, 2.5), enemyAt(10, CANVAS_HEIGHT - 1, 2)] });
    updateEnemies(game);
    expect(game.enemies).toEqual([enemyAt(10, 52.5, 2.5)]);
    expect(game.score).toBe(0);
    expect(game.gameOver).toBe(false);
  });

  it('ends the game on a strict overlap with the ship and still handles the other enemies', () => {
    const touching = enemyAt(SHIP_START_X + 30, SHIP_START_Y);
    const hitting = enemyAt(SHIP_START_X + 29, SHIP_START_Y - 30, 1);
    const shotDown = enemyAt(300, 100);
    const game = gameWith({ enemies: [touching, hitting, shotDown], bullets: [shotAt(310, 110)] });
    updateEnemies(game);
    expect(game.gameOver).toBe(true);
    expect(game.enemies).toEqual([touching]);
    expect(game.score).toBe(10);
  });
});

describe('restart', () => {
  it.each(['r', 'R'])('a held %s starts a fresh round and is consumed', (key) => {
    const game = gameWith({
      gameOver: true, score: 70, lastEnemySpawn: 9000,
      enemies: [enemyAt(1, 1)], bullets: [shotAt(2, 2)], keys: { [key]: true, ArrowLeft: true },
    });
    game.player.x = 12;
    expect(restartIfRequested(game)).toBe(true);
    expect(game).toMatchObject({
      gameOver: false, score: 0, enemies: [], bullets: [], lastEnemySpawn: 9000,
      keys: { r: false, R: false, ArrowLeft: true },
    });
    expect(game.player).toEqual({ x: SHIP_START_X, y: SHIP_START_Y, width: 30, height: 30, vx: 0 });
  });

  it('does nothing without R', () => {
    const game = gameWith({ gameOver: true, score: 30 });
    expect(restartIfRequested(game)).toBe(false);
    expect(game.gameOver).toBe(true);
  });
});
