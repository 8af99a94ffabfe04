// One animation frame of Space Defender: rules and drawing in the order the player sees them.
import { drawEnemy, drawGameOver, drawScore, drawShip, drawShots, fadeField } from './draw.js';
import { moveShip, moveShots, restartIfRequested, spawnEnemyIfDue, updateEnemies } from './rules.js';

export function runFrame(ctx, game, time, random = Math.random) {
  fadeField(ctx);
  if (game.gameOver) {
    drawGameOver(ctx, game.score);
    restartIfRequested(game);
    return;
  }
  moveShip(game);
  drawShip(ctx, game.player);
  moveShots(game);
  drawShots(ctx, game.bullets);
  spawnEnemyIfDue(game, time, random);
  updateEnemies(game);
  for (const enemy of game.enemies) drawEnemy(ctx, enemy);
  drawScore(ctx, game.score);
}
