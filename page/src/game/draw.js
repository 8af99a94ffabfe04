// Canvas drawing of Space Defender's field.
import { CANVAS_HEIGHT, CANVAS_WIDTH } from './rules.js';

const TEXT_GOLD = '#FFD700';

function fillPolygon(ctx, points) {
  ctx.beginPath();
  ctx.moveTo(points[0][0], points[0][1]);
  for (const [px, py] of points.slice(1)) ctx.lineTo(px, py);
  ctx.closePath();
  ctx.fill();
}

function fillRects(ctx, color, rects) {
  ctx.fillStyle = color;
  for (const [rx, ry, rw, rh] of rects) ctx.fillRect(rx, ry, rw, rh);
}

export function fadeField(ctx) {
  ctx.fillStyle = 'rgba(0, 0, 0, 0.3)';
  ctx.fillRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
}

export function drawShip(ctx, { x, y, width: w, height: h }) {
  const c = x + w / 2;
  ctx.fillStyle = '#C8C8C8';
  fillPolygon(ctx, [[c - 3, y + 0.4 * h], [x - 2, y + 5], [x, y], [x + 6, y + 2], [c - 1, y + 0.45 * h]]);
  fillPolygon(ctx, [[c + 3, y + 0.4 * h], [x + w + 2, y + 5], [x + w, y], [x + w - 6, y + 2], [c + 1, y + 0.45 * h]]);
  fillPolygon(ctx, [[c - 3, y + 0.6 * h], [x - 2, y + h - 5], [x, y + h], [x + 6, y + h - 2], [c - 1, y + 0.55 * h]]);
  fillPolygon(ctx, [[c + 3, y + 0.6 * h], [x + w + 2, y + h - 5], [x + w, y + h], [x + w - 6, y + h - 2], [c + 1, y + 0.55 * h]]);

  fillRects(ctx, '#CC3333', [[x + 1, y + 2, 2, 4], [x + w - 3, y + 2, 2, 4], [x + 1, y + h - 6, 2, 4], [x + w - 3, y + h - 6, 2, 4]]);
  fillRects(ctx, '#505050', [[x - 1, y + 1, 3, 6], [x + w - 2, y + 1, 3, 6], [x - 1, y + h - 7, 3, 6], [x + w - 2, y + h - 7, 3, 6]]);

  fillRects(ctx, '#B8B8B8', [[c - 3, y + 3, 6, h - 6]]);
  fillRects(ctx, '#E85D3A', [[c - 1.5, y + 3, 3, h - 6]]);

  ctx.fillStyle = '#707070';
  fillPolygon(ctx, [[c, y], [c - 3, y + 3], [c + 3, y + 3]]);

  fillRects(ctx, '#404040', [[c - 2, y + 5, 4, 4]]);
  fillRects(ctx, '#FF9933', [[c - 1.5, y + 10, 3, 3]]);

  ctx.shadowBlur = 6;
  ctx.shadowColor = '#FF4500';
  fillRects(ctx, '#FF6600', [[x - 1, y + h - 2, 3, 2], [x + w - 2, y + h - 2, 3, 2]]);
  ctx.shadowBlur = 0;
}

export function drawShots(ctx, shots) {
  ctx.shadowBlur = 8;
  ctx.shadowColor = '#00FF00';
  fillRects(ctx, '#00FF00', shots.map((s) => [s.x, s.y, s.width, s.height]));
  ctx.shadowBlur = 0;
}

export function drawEnemy(ctx, { x, y, width: w, height: h }) {
  const m = x + w / 2;
  fillRects(ctx, '#2F2F2F', [[x, y + 5, w, 5], [x, y + h - 10, w, 5]]);
  ctx.fillStyle = '#1C1C1C';
  fillPolygon(ctx, [[m, y + 8], [m + 6, y + 12], [m + 6, y + h - 12], [m, y + h - 8], [m - 6, y + h - 12], [m - 6, y + 12]]);
  ctx.fillStyle = '#8B0000';
  ctx.beginPath();
  ctx.arc(m, y + h / 2, 3, 0, Math.PI * 2);
  ctx.fill();
}

export function drawScore(ctx, score) {
  ctx.fillStyle = '#B8A080';
  ctx.font = '20px Arial';
  ctx.textAlign = 'left';
  ctx.fillText(`Score: ${score}`, 10, 30);
}

export function drawGameOver(ctx, score) {
  const centreX = CANVAS_WIDTH / 2;
  const middleY = CANVAS_HEIGHT / 2;
  ctx.fillStyle = TEXT_GOLD;
  ctx.textAlign = 'center';
  ctx.font = 'bold 40px Arial';
  ctx.fillText('GAME OVER', centreX, middleY - 20);
  ctx.font = '20px Arial';
  ctx.fillText(`Score: ${score}`, centreX, middleY + 20);
  ctx.font = '16px Arial';
  ctx.fillText('Press R to restart', centreX, middleY + 60);
}
