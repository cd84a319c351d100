// Loopback HTTP and HTTPS servers around one test program, the same on Linux and for the
// Windows build under Wine (whose test programs have no TLS library for servers of their own):
//   node loopback-servers.mjs [--emulator <program>] [--trust <tool>] [--update-server <port> <folder>]
//                             <test program> [arguments...]
// Makes a certificate authority for this run with openssl, a certificate for 127.0.0.1 signed by
// it and a self-signed one that nothing trusts; serves the routes below on 127.0.0.1; runs the
// test program (through the emulator, when given) with the addresses in its environment, stops
// the servers and ends with the program's exit code. With --trust, the trust tool
// (tests/windows/trust_authority.cpp) adds the authority to the Wine prefix's root store for the
// run; without it, the program finds the authority's PEM file in OBRIN_TEST_CA. With
// --update-server, one more HTTPS server with the authority's certificate listens on that fixed
// loopback port (a program's built-in update address names it) and serves the folder's files as
// they are at each request, so that a test can change them between starts of the program.
//   OBRIN_TEST_HTTPS            https server with the authority's certificate
//   OBRIN_TEST_HTTPS_UNTRUSTED  https server with the self-signed certificate
//   OBRIN_TEST_HTTP             plain http server (the target of a step down from https)
//   OBRIN_TEST_MUTE             takes connections and never says a word (no TLS handshake)
//   OBRIN_TEST_CLOSED           a loopback port nobody listens on
//   OBRIN_TEST_CA               the authority's certificate (PEM)
import { randomBytes } from "node:crypto";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { listen as listenOnLoopback } from "../../tools/devserver/lib/ports.mjs";

const args = process.argv.slice(2);
let emulator = "", trustTool = "", updatePort = 0, updateFolder = "";
while (args[0] === "--emulator" || args[0] === "--trust" || args[0] === "--update-server") {
  if (args[0] === "--update-server") {
    const [, port, folder] = args.splice(0, 3);
    updatePort = Number(port);
    updateFolder = folder ?? "";
    continue;
  }
  const [flag, value] = args.splice(0, 2);
  if (flag === "--emulator") emulator = value ?? "";
  else trustTool = value ?? "";
}
const [program, ...programArgs] = args;
if (!program) {
  console.error("usage: node loopback-servers.mjs [--emulator <program>] [--trust <tool>] <test program> [arguments...]");
  process.exit(2);
}

const folder = mkdtempSync(join(tmpdir(), "obrin-https-"));
const file = (name) => join(folder, name);
const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "inherit"] });
const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];

// A name of this run's own: a root store that still holds an earlier run's authority (a Wine
// prefix is kept between runs) would otherwise offer that one, by name, for this run's server
// certificate, whose signature then does not fit.
const authorityName = `OBRIN test authority ${randomBytes(8).toString("hex")}`;
openssl("req", "-x509", ...ec, "-days", "2", "-subj", `/CN=${authorityName}`, "-addext",
        "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-keyout", file("ca.key"), "-out", file("ca.pem"));
openssl("req", "-new", ...ec, "-subj", "/CN=127.0.0.1", "-keyout", file("server.key"), "-out", file("server.csr"));
// The name also as a DNS entry: Wine matches the server name against those only.
writeFileSync(file("server.ext"), "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\n");
openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"), "-out", file("server.pem"));
openssl("req", "-x509", ...ec, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1",
        "-keyout", file("stranger.key"), "-out", file("stranger.pem"));

// Answers that never finish, ended when the servers stop.
const hanging = new Set();
const hang = (response) => {
  hanging.add(response);
  response.on("close", () => hanging.delete(response));
};
let plainBase = "", trustedBase = "";

// 3 MiB that no repeating text matches by chance: byte i is i * 7 mod 251.
const pattern = Buffer.alloc(3 << 20);
for (let i = 0; i < pattern.length; ++i) pattern[i] = (i * 7) % 251;

// Writes pieces while the client reads, until it hangs up; at most 64 MiB.
function endless(response) {
  const piece = Buffer.alloc(2 << 20, "x");
  let sent = 0;
  const more = () => {
    while (!response.destroyed && sent < 64 << 20) {
      sent += piece.length;
      if (!response.write(piece)) return response.once("drain", more);
    }
    response.end();
  };
  response.writeHead(200, { "Content-Type": "application/octet-stream" });
  more();
}

function routes(request, response) {
  const path = new URL(request.url, "https://127.0.0.1").pathname;
  const manifest = (platforms) =>
    JSON.stringify({ version: "0.2.0", notes: "n", platforms });
  const entry = (name) => ({ url: `https://127.0.0.1/${name}`, signature: name });
  switch (path) {
    case "/ok":
      return response.end(`hello ${request.headers["x-test"] ?? ""}`);
    case "/headers":
      return response.end(`${request.headers["accept"] ?? ""} | ${request.headers["user-agent"] ?? ""}`);
    case "/missing":
      response.writeHead(404);
      return response.end("no");
    case "/teapot":
      response.writeHead(418);
      return response.end();
    case "/own-reason":
      response.writeHead(299, "Quite Fine");
      return response.end("own");
    case "/moved":
      response.writeHead(302, { Location: "/ok" });
      return response.end();
    case "/up":
      response.writeHead(301, { Location: `${trustedBase}/final` });
      return response.end();
    case "/final":
      return response.end("fine");
    case "/loop":
      response.writeHead(307, { Location: "/loop" });
      return response.end();
    case "/down":
      response.writeHead(302, { Location: `${plainBase}/ok` });
      return response.end();
    case "/silent":
      return hang(response);
    case "/half-body":
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      response.write("first part");
      return hang(response);
    case "/big":
      response.writeHead(200, { "Content-Length": 5000 });
      return response.end("x".repeat(5000));
    case "/chunked":
      response.writeHead(200);
      for (let i = 0; i < 5; ++i) response.write("y".repeat(1000));
      return response.end();
    case "/pattern":  // no length: chunked, in pieces
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      for (let at = 0; at < pattern.length; at += 100000) response.write(pattern.subarray(at, at + 100000));
      return response.end();
    case "/declared":  // a length beyond any limit, then nothing: the length alone must end it
      response.writeHead(200, { "Content-Length": 600 << 20 });
      response.flushHeaders();
      return hang(response);
    case "/endless":
      return endless(response);
    // Update manifests: the Windows build's two platform keys, the first alone, the second
    // alone, neither; and one behind an address with every placeholder filled in.
    case "/manifest/both":
      return response.end(manifest({ "windows-x86_64-nsis": entry("nsis"), "windows-x86_64": entry("plain") }));
    case "/manifest/plain":
      return response.end(manifest({ "linux-x86_64": entry("linux"), "windows-x86_64": entry("plain") }));
    case "/manifest/nsis":
      return response.end(manifest({ "windows-x86_64-nsis": entry("nsis") }));
    case "/manifest/none":
      return response.end(manifest({ "linux-x86_64": entry("linux"), "windows-x86_64-msi": entry("msi") }));
    case "/manifest/windows/x86_64/nsis/0.1.3":
      return response.end(manifest({ "windows-x86_64": entry("placeholders") }));
    default:
      response.writeHead(404);
      return response.end();
  }
}

// Listens on 127.0.0.1 (a free port unless one is named); answers "127.0.0.1:<port>". A named port
// may still be held for a moment by a connection that is closing: it is tried again for a while.
const listen = async (server, port = 0) => `127.0.0.1:${await listenOnLoopback(server, port)}`;

// The update server's answer: the named file of its folder, or 404 (nothing outside the folder).
function serveFolder(request, response) {
  const path = decodeURIComponent(new URL(request.url, "https://127.0.0.1").pathname);
  const name = join(updateFolder, path);
  if (request.method !== "GET" || path.includes("..") || !existsSync(name) || !statSync(name).isFile()) {
    response.writeHead(404);
    return response.end();
  }
  response.writeHead(200, { "Content-Type": "application/octet-stream" });
  response.end(readFileSync(name));
}

const trusted = https.createServer({ key: readFileSync(file("server.key")), cert: readFileSync(file("server.pem")) },
                                   routes);
const stranger = https.createServer(
  { key: readFileSync(file("stranger.key")), cert: readFileSync(file("stranger.pem")) }, routes);
const plain = http.createServer(routes);
const silentSockets = new Set();
const mute = net.createServer((socket) => {
  silentSockets.add(socket);
  socket.on("close", () => silentSockets.delete(socket));
});
const servers = [trusted, stranger, plain, mute];

const [trustedAt, strangerAt, plainAt, muteAt] = await Promise.all(servers.map((server) => listen(server)));
if (updatePort) {
  const update = https.createServer({ key: readFileSync(file("server.key")), cert: readFileSync(file("server.pem")) },
                                    serveFolder);
  servers.push(update);
  try {
    await listen(update, updatePort);
  } catch (error) {
    console.error(`loopback-servers: the update server cannot listen on 127.0.0.1:${updatePort}: ${error.message}`);
    rmSync(folder, { recursive: true, force: true });
    process.exit(1);
  }
}
plainBase = `http://${plainAt}`;
trustedBase = `https://${trustedAt}`;
// A port taken and let go again: nobody listens there for the run's short length.
const closed = net.createServer();
const closedAt = await listen(closed);
await new Promise((resolve) => closed.close(resolve));

const trust = (action) =>
  spawnSync(emulator || trustTool, emulator ? [trustTool, action, file("ca.pem")] : [action, file("ca.pem")],
            { stdio: ["ignore", "inherit", "inherit"] }).status;

function stop(code) {
  if (trustTool && trust("remove") !== 0) console.error("loopback-servers: the test authority could not be taken out again");
  for (const response of hanging) response.destroy();
  for (const socket of silentSockets) socket.destroy();
  for (const server of servers) {
    server.closeAllConnections?.();
    server.close();
  }
  rmSync(folder, { recursive: true, force: true });
  process.exit(code);
}

if (trustTool && trust("add") !== 0) {
  console.error("loopback-servers: the test authority could not be trusted");
  stop(1);
}

// The servers never outlive a run, even one whose program hangs.
let child;
const limit = setTimeout(() => {
  console.error("loopback-servers: the test program ran for 10 minutes; stopped");
  child.kill("SIGKILL");
}, 10 * 60 * 1000);

child = spawn(emulator || program, emulator ? [program, ...programArgs] : programArgs, {
  stdio: ["ignore", "inherit", "inherit"],
  env: {
    ...process.env,
    OBRIN_TEST_HTTPS: trustedBase,
    OBRIN_TEST_HTTPS_UNTRUSTED: `https://${strangerAt}`,
    OBRIN_TEST_HTTP: plainBase,
    OBRIN_TEST_MUTE: `https://${muteAt}`,
    OBRIN_TEST_CLOSED: `http://${closedAt}`,
    OBRIN_TEST_CA: file("ca.pem"),
  },
});
// Asked to end (the test runner's time limit), the test program goes too, and nothing of the
// run is left behind.
process.on("exit", () => child && child.exitCode === null && child.kill("SIGKILL"));
for (const name of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(name, () => stop(1));
child.on("exit", (code, signal) => {
  clearTimeout(limit);
  stop(signal ? 1 : code ?? 1);
});
