// A real local game file server for end-to-end runs: a manifest and its files, streamed at a
// bounded rate so a run lasts long enough to be watched. The manifest carries an ETag and a
// Last-Modified and answers a request that still holds them with 304, as a static web server does;
// `publish` changes a file's content (and so the manifest) while the server runs; `requests` lists
// every request in order.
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
  const requests = [];
  // Whole seconds, as HTTP dates have them; every publication moves it on by at least one, so a
  // validator from before a change never matches after it.
  let lastModified = Math.floor(Date.now() / 1000);
  const manifestBody = () => {
    const { port } = server.address();
    return JSON.stringify(files.map((f, i) => ({
      name: f.name,
      url: `http://127.0.0.1:${port}/files/${i}`,
      md5: md5(f.bytes),
      size: f.bytes.length,
    })));
  };
  // If-None-Match decides when given; If-Modified-Since only without it.
  const unchangedFor = (request, etag) => {
    const tags = request.headers['if-none-match'];
    if (tags !== undefined) return tags.split(',').some((tag) => tag.trim() === etag || tag.trim() === '*');
    const since = Date.parse(request.headers['if-modified-since'] ?? '');
    return Number.isFinite(since) && lastModified * 1000 <= since;
  };
  const server = createServer((request, response) => {
    const record = { method: request.method, url: request.url, status: 0, range: request.headers.range ?? null };
    requests.push(record);
    response.on('finish', () => { record.status = response.statusCode; });
    if (request.url === '/tre/required-files.json') {
      if (manifestStatus) {
        response.writeHead(manifestStatus, { 'content-type': 'text/plain' });
        response.end('unavailable');
        return;
      }
      const body = manifestBody();
      const validators = { etag: `"${md5(body)}"`, 'last-modified': new Date(lastModified * 1000).toUTCString() };
      if (unchangedFor(request, validators.etag)) {
        response.writeHead(304, validators);
        response.end();
        return;
      }
      response.writeHead(200, { 'content-type': 'application/json; charset=utf-8', ...validators });
      response.end(body);
      return;
    }
    const file = byPath.get(request.url);
    if (!file) {
      response.writeHead(404);
      response.end();
      return;
    }
    // A publication during the transfer leaves this one whole.
    const { bytes } = file;
    response.writeHead(200, { 'content-length': bytes.length });
    let offset = 0;
    const timer = setInterval(() => {
      const piece = bytes.subarray(offset, offset + bytesPerTick);
      offset += piece.length;
      if (piece.length > 0) response.write(piece);
      if (offset >= bytes.length) {
        clearInterval(timer);
        response.end();
      }
    }, tickMs);
    response.on('close', () => clearInterval(timer));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${server.address().port}`,
    requests,
    // The file's path on the server, as requests name it.
    pathOf: (name) => `/files/${files.findIndex((f) => f.name === name)}`,
    publish(name, bytes) {
      const file = files.find((f) => f.name === name);
      if (!file) throw new Error(`no file ${name} to publish`);
      file.bytes = bytes;
      lastModified = Math.max(Math.floor(Date.now() / 1000), lastModified + 1);
    },
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
