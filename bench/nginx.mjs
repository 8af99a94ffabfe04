// nginx serving a folder from disk (sendfile), so the server itself costs next to nothing.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Writes dir/nginx.conf serving `www` on 127.0.0.1:`port` and starts nginx in the foreground
// with dir as its prefix. `rate` caps each transfer (nginx's limit_rate, e.g. "20m"); `nice`
// runs it at that nice value. Returns the child process.
export function startNginx({ dir, www, port, rate, nice }) {
  mkdirSync(join(dir, 'tmp'), { recursive: true });
  writeFileSync(join(dir, 'nginx.conf'), `worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
daemon off;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${dir}/tmp/body; proxy_temp_path ${dir}/tmp/proxy;
  fastcgi_temp_path ${dir}/tmp/fastcgi; uwsgi_temp_path ${dir}/tmp/uwsgi; scgi_temp_path ${dir}/tmp/scgi;
  sendfile on;${rate ? `\n  limit_rate ${rate};` : ''}
  server { listen 127.0.0.1:${port}; root ${www}; }
}
`);
  const args = ['/usr/sbin/nginx', '-e', join(dir, 'error.log'), '-p', dir, '-c', join(dir, 'nginx.conf')];
  return nice ? spawn('nice', ['-n', nice, ...args], { stdio: 'ignore' }) : spawn(args[0], args.slice(1), { stdio: 'ignore' });
}
