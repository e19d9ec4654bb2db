// Starts node-media-server's RTMP server alone on 127.0.0.1:PORT (it listens on every address
// by itself); stops on SIGTERM. Usage: node start.js MODULE_DIR PORT
'use strict';
const net = require('net');
const path = require('path');

const [moduleDir, portText] = process.argv.slice(2);
const port = Number(portText);
if (!moduleDir || !Number.isInteger(port) || port <= 0 || port > 65535) {
  console.error('usage: node start.js MODULE_DIR PORT');
  process.exit(2);
}

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (typeof args[0] === 'number') args.splice(1, 0, '127.0.0.1');
  return listen.apply(this, args);
};

const NodeMediaServer = require(path.resolve(moduleDir, 'node_modules', 'node-media-server'));
const server = new NodeMediaServer({
  logType: 2,
  rtmp: {port, chunk_size: 60000, gop_cache: true, ping: 30, ping_timeout: 60},
});
server.run();
process.on('SIGTERM', () => {
  server.stop();
  process.exit(0);
});
