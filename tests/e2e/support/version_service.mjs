// A stand-in for the vendor's version service on loopback, announcing a newer version.
import http from 'node:http';

export async function startVersionService(answer) {
  const server = http.createServer((request, response) => {
    if (request.url !== '/api/v1/version') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
