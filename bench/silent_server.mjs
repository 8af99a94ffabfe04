// A raw TCP file server that answers the manifest and then leaves the file's request hanging:
//   node bench/silent_server.mjs silent   accepts the connection, reads the request, says nothing
//   node bench/silent_server.mjs half     sends the head and half the body, then says nothing
// Listens on a free port of 127.0.0.1 and prints "ready <port>" once it accepts connections.
// Plain sockets rather than node:http, so nothing (keep-alive, time-outs) ever answers for it.
import { createHash } from 'node:crypto';
import { createServer } from 'node:net';

const mode = process.argv[2] ?? 'silent';
if (mode !== 'silent' && mode !== 'half') {
  console.error(`unknown mode ${mode} (silent or half)`);
  process.exit(2);
}
const SIZE = Number(process.env.SILENT_FILE_MIB ?? 64) * 1024 * 1024;
const body = Buffer.alloc(SIZE);
const md5 = createHash('md5').update(body).digest('hex');
// Held so that no socket is ever collected or closed while the launcher waits on it.
const held = new Set();

const server = createServer((socket) => {
  held.add(socket);
  socket.on('error', () => {});
  socket.on('close', () => held.delete(socket));
  let request = '';
  const onData = (chunk) => {
    request += chunk.toString('latin1');
    if (!request.includes('\r\n\r\n')) return;
    socket.off('data', onData);
    const path = request.split(' ')[1];
    if (path === '/tre/required-files.json') {
      const { port } = server.address();
      const manifest = Buffer.from(JSON.stringify([
        { name: 'data/silent.tre', url: `http://127.0.0.1:${port}/files/silent.tre`, md5, size: SIZE },
      ]));
      socket.end(Buffer.concat([
        Buffer.from('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n' +
          `Content-Length: ${manifest.length}\r\nConnection: close\r\n\r\n`),
        manifest,
      ]));
      return;
    }
    if (mode === 'half') {
      socket.write(`HTTP/1.1 200 OK\r\nContent-Length: ${SIZE}\r\n\r\n`);
      socket.write(body.subarray(0, SIZE / 2));
    }
    // Then silence: the socket stays open and nothing more is written, whatever arrives.
    socket.resume();
  };
  socket.on('data', onData);
});

server.listen(0, '127.0.0.1', () => {
  console.log(`ready ${server.address().port}`);
});
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    for (const socket of held) socket.destroy();
    server.close();
    process.exit(0);
  });
}
