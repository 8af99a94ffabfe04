// Checks of the rendered page that use the page's own npm packages (page/node_modules, installed
// by the build's `npm ci`): pixel comparison with reference screenshots, and axe-core.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { artifacts } from './harness.mjs';

const pageRequire = createRequire(new URL('../../../page/package.json', import.meta.url));
const { PNG } = pageRequire('pngjs');
const { default: pixelmatch } = await import(pathToFileURL(pageRequire.resolve('pixelmatch')));

export const referenceDir = new URL('../reference/', import.meta.url).pathname;

function crop(png, { x, y, width, height }) {
  const part = new PNG({ width, height });
  PNG.bitblt(png, part, x, y, width, height, 0, 0);
  return part;
}

// One byte per pixel of `region`, set inside the rectangles that differ from run to run.
function maskOf(region, ignored) {
  const mask = new Uint8Array(region.width * region.height);
  for (const r of ignored) {
    for (let y = Math.max(r.y, region.y); y < Math.min(r.y + r.height, region.y + region.height); y += 1) {
      const from = Math.max(r.x, region.x) - region.x;
      const to = Math.min(r.x + r.width, region.x + region.width) - region.x;
      if (to > from) mask.fill(1, (y - region.y) * region.width + from, (y - region.y) * region.width + to);
    }
  }
  return mask;
}

// Compares each named region ({name, x, y, width, height}, screen pixels) of a screenshot with
// the reference reference/<name>.png, leaving out the `ignored` rectangles. Anti-aliased edges
// are told apart and left out; any other changed pixel fails. A diff image goes to the artifacts.
// With DROVANTA_E2E_UPDATE_REFERENCES=1 a region's first screenshot of the run becomes its new
// reference instead, and later ones are compared with it.
const updatedReferences = new Set();
export function assertMatchesReference(screenshot, regions, ignored = []) {
  const actualScreen = PNG.sync.read(readFileSync(screenshot));
  for (const region of regions) {
    const reference = join(referenceDir, `${region.name}.png`);
    const actual = crop(actualScreen, region);
    if (process.env.DROVANTA_E2E_UPDATE_REFERENCES === '1' && !updatedReferences.has(region.name)) {
      writeFileSync(reference, PNG.sync.write(actual));
      updatedReferences.add(region.name);
      continue;
    }
    const expected = PNG.sync.read(readFileSync(reference));
    assert.deepEqual([expected.width, expected.height], [region.width, region.height], `${region.name}: size`);
    const diff = new PNG({ width: region.width, height: region.height });
    const changed = pixelmatch(expected.data, actual.data, diff.data, region.width, region.height,
      { ignoreMask: maskOf(region, ignored) });
    if (changed > 0) {
      mkdirSync(artifacts, { recursive: true });
      const diffFile = join(artifacts, `${region.name}-diff.png`);
      writeFileSync(diffFile, PNG.sync.write(diff));
      assert.fail(`${region.name}: ${changed} pixels differ from the reference (see ${diffFile})`);
    }
  }
}

const axeSource = readFileSync(pageRequire.resolve('axe-core/axe.min.js'), 'utf8');

// Runs axe-core on the page as it stands; returns its violations, shortened to what a report needs.
export async function axeViolations(session) {
  await session.execute(`if (!window.axe) { ${axeSource} } return true;`);
  const result = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.map((v) => ({
        id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')),
      }))),
      (error) => done({ error: String(error) }));`);
  if (result.error) throw new Error(`axe failed: ${result.error}`);
  return result;
}

export async function assertNoSeriousAxeFinding(session, where) {
  const violations = await axeViolations(session);
  for (const v of violations) console.log(`axe (${where}): ${v.impact} ${v.id}: ${v.help} [${v.targets.join(', ')}]`);
  const grave = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(grave.map((v) => `${v.id} ${v.targets.join(', ')}`), [], `serious or critical axe findings ${where}`);
}

// The colour of one screen pixel of a screenshot, as [r, g, b].
export function pixelAt(screenshot, x, y) {
  const png = PNG.sync.read(readFileSync(screenshot));
  const i = (png.width * y + x) * 4;
  return [png.data[i], png.data[i + 1], png.data[i + 2]];
}

// WCAG's contrast ratio of two sRGB colours, from 1 to 21.
export function contrastRatio(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}
