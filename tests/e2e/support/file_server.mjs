// A real local game file server for end-to-end runs: a manifest and its files, streamed at a
// bounded rate so a run lasts long enough to be watched.
import { createHash, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';

export function makeGameFiles() {
  return [
    { name: 'Tovrek.exe', bytes: Buffer.concat([Buffer.from('MZ'), randomBytes(4096)]) },
    { name: 'Tovrek_Setup.exe', bytes: Buffer.concat([Buffer.from('MZ'), randomBytes(2048)]) },
    { name: 'data/textures.tre', bytes: randomBytes(2 * 1024 * 1024) },
    { name: 'data\\sounds.tre', bytes: randomBytes(1536 * 1024) },
    { name: 'data/maps/zone 1.map', bytes: randomBytes(300 * 1024) },
    { name: 'readme.txt', bytes: Buffer.from('Welcome to Tovrek\n') },
  ];
}

export const md5 = (bytes) => createHash('md5').update(bytes).digest('hex');

// options.manifestStatus: answer the manifest with this status instead (e.g. 503).
export async function startFileServer(files, { bytesPerTick = 64 * 1024, tickMs = 40, manifestStatus } = {}) {
  const byPath = new Map(files.map((f, i) => [`/files/${i}`, f]));
  const server = createServer((request, response) => {
    if (request.url === '/tre/required-files.json') {
      if (manifestStatus) {
        response.writeHead(manifestStatus, { 'content-type': 'text/plain' });
        response.end('unavailable');
        return;
      }
      const { port } = server.address();
      const manifest = files.map((f, i) => ({
        name: f.name,
        url: `http://127.0.0.1:${port}/files/${i}`,
        md5: md5(f.bytes),
        size: f.bytes.length,
      }));
      response.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
      response.end(JSON.stringify(manifest));
      return;
    }
    const file = byPath.get(request.url);
    if (!file) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-length': file.bytes.length });
    let offset = 0;
    const timer = setInterval(() => {
      const piece = file.bytes.subarray(offset, offset + bytesPerTick);
      offset += piece.length;
      if (piece.length > 0) response.write(piece);
      if (offset >= file.bytes.length) {
        clearInterval(timer);
        response.end();
      }
    }, tickMs);
    response.on('close', () => clearInterval(timer));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${server.address().port}`,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
