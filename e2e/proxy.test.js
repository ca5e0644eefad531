// Behind a proxy that ends TLS (VARNHOLT_E2E_HOST=nginx): the server takes
// the origin the browser sees, named with --public-origin, for its own, and
// no other, also not the plain-HTTP origin it is reached at behind nginx. A
// browser with Fetch Metadata says "same-origin" itself; these requests come
// as from one without it, which names only the page's Origin or Referer.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { commandUrl, e2eHost, startServer } from './harness.js';

const behindNginx = { skip: e2eHost !== 'nginx' && 'only behind nginx (VARNHOLT_E2E_HOST=nginx)' };
let server;

before(async () => {
  if (e2eHost === 'nginx') server = await startServer();
});
after(async () => {
  await server?.stop();
});

test('pages of the public origin may send requests, the origin behind the proxy may not', behindNginx, async () => {
  const publicOrigin = new URL(server.url).origin;
  const behind = publicOrigin.replace(/^https:/, 'http:');
  const authorization = `Basic ${Buffer.from(`Administrator:${server.adminPassword}`).toString('base64')}`;
  const cases = [
    { headers: { Origin: publicOrigin }, status: 200 },
    { headers: { Referer: `${publicOrigin}/varnholt?MfcISAPICommand=UserSelection` }, status: 200 },
    { headers: { Origin: behind }, status: 403 },
    { headers: { Referer: `${behind}/varnholt?MfcISAPICommand=UserSelection` }, status: 403 },
    { headers: { Origin: 'https://elsewhere.example' }, status: 403 },
    { headers: { 'Sec-Fetch-Site': 'same-site', Origin: publicOrigin }, status: 403 },
  ];
  for (const { headers, status } of cases) {
    const response = await fetch(commandUrl(server, 'UserSelection'), { headers: { Authorization: authorization, ...headers } });
    assert.equal(response.status, status, JSON.stringify(headers));
  }
});
