// Space Defender's rules: pure state changes, no drawing. Speeds are per frame.

export const CANVAS_WIDTH = 600;
export const CANVAS_HEIGHT = 400;
export const SHIP_SIZE = 30;
export const SHIP_START_X = CANVAS_WIDTH / 2 - 15;
export const SHIP_START_Y = CANVAS_HEIGHT - 80;
export const ACCELERATION = 0.8;
export const FRICTION = 0.85;
export const MAX_SPEED = 6;
export const SHOT_WIDTH = 4;
export const SHOT_HEIGHT = 15;
export const SHOT_SPEED = 8;
export const SPAWN_INTERVAL_MS = 1000;
export const ENEMY_SIZE = 30;
export const ENEMY_MIN_SPEED = 0.8;
export const ENEMY_SPEED_STEP = 0.25;
export const SCORE_PER_SPEED_STEP = 50;
export const ENEMY_MAX_SPEED = 3.5;
export const HIT_MARGIN = 6;
export const POINTS_PER_HIT = 10;

function startingShip() {
  return { x: SHIP_START_X, y: SHIP_START_Y, width: SHIP_SIZE, height: SHIP_SIZE, vx: 0 };
}

export function createGameState() {
  return {
    player: startingShip(),
    bullets: [],
    enemies: [],
    keys: {},
    lastEnemySpawn: 0,
    score: 0,
    gameOver: false,
  };
}

// Starts a new round; held keys and the spawn clock carry over.
export function resetGame(game) {
  game.player = startingShip();
  game.bullets = [];
  game.enemies = [];
  game.score = 0;
  game.gameOver = false;
}

export function fireShot(game) {
  if (game.gameOver) return;
  game.bullets.push({
    x: game.player.x + SHIP_SIZE / 2 - SHOT_WIDTH / 2,
    y: game.player.y,
    width: SHOT_WIDTH,
    height: SHOT_HEIGHT,
  });
}

export function moveShip(game) {
  const { player, keys } = game;
  const left = Boolean(keys.ArrowLeft);
  const right = Boolean(keys.ArrowRight);
  if (left) player.vx -= ACCELERATION;
  if (right) player.vx += ACCELERATION;
  if (!left && !right) player.vx *= FRICTION;
  player.vx = Math.max(-MAX_SPEED, Math.min(MAX_SPEED, player.vx));
  player.x += player.vx;
  const maxX = CANVAS_WIDTH - SHIP_SIZE;
  if (player.x < 0) {
    player.x = 0;
    player.vx = 0;
  } else if (player.x > maxX) {
    player.x = maxX;
    player.vx = 0;
  }
}

export function moveShots(game) {
  for (const shot of game.bullets) shot.y -= SHOT_SPEED;
  game.bullets = game.bullets.filter((shot) => shot.y >= 0);
}

export function enemySpeedCeiling(score) {
  return Math.min(ENEMY_MIN_SPEED + Math.floor(score / SCORE_PER_SPEED_STEP) * ENEMY_SPEED_STEP, ENEMY_MAX_SPEED);
}

// `random` returns a number in [0, 1), like Math.random.
export function spawnEnemyIfDue(game, time, random = Math.random) {
  if (time - game.lastEnemySpawn <= SPAWN_INTERVAL_MS) return;
  const top = enemySpeedCeiling(game.score);
  game.enemies.push({
    x: random() * (CANVAS_WIDTH - ENEMY_SIZE),
    y: -ENEMY_SIZE,
    width: ENEMY_SIZE,
    height: ENEMY_SIZE,
    speed: ENEMY_MIN_SPEED + random() * (top - ENEMY_MIN_SPEED),
  });
  game.lastEnemySpawn = time;
}

export function overlaps(a, b) {
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

export function grownBox(box, margin) {
  return { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin };
}

// Moves every enemy, then resolves its collision with the ship or with shots.
export function updateEnemies(game) {
  const survivors = [];
  for (const enemy of game.enemies) {
    enemy.y += enemy.speed;
    if (overlaps(enemy, game.player)) {
      game.gameOver = true;
      continue;
    }
    const hitBox = grownBox(enemy, HIT_MARGIN);
    const shotsBefore = game.bullets.length;
    game.bullets = game.bullets.filter((shot) => !overlaps(shot, hitBox));
    const hits = shotsBefore - game.bullets.length;
    game.score += hits * POINTS_PER_HIT;
    if (hits === 0 && enemy.y <= CANVAS_HEIGHT) survivors.push(enemy);
  }
  game.enemies = survivors;
}

// While the game is over, a held R starts a new round and is consumed.
export function restartIfRequested(game) {
  if (!game.keys.r && !game.keys.R) return false;
  resetGame(game);
  game.keys.r = false;
  game.keys.R = false;
  return true;
}

// Key handling shared by the component: returns true when the key asks to leave the game.
export function pressKey(game, key) {
  if (key === 'Escape') return true;
  game.keys[key] = true;
  if (key === ' ') fireShot(game);
  return false;
}

export function releaseKey(game, key) {
  game.keys[key] = false;
}
