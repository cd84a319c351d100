// Loopback HTTPS servers for the Windows build's HTTP tests, which have no TLS library of their
// own: node https-servers.mjs <emulator> <trust tool> <test program> [arguments...]
// Makes a certificate authority for this run with openssl, a certificate for 127.0.0.1 signed by
// it and a self-signed one that nothing trusts; serves the routes below on 127.0.0.1; has the
// trust tool (trust_authority.cpp) add the authority to the Wine prefix's root store, runs the
// test program with the addresses in its environment, takes the authority out again, stops the
// servers and ends with the program's exit code.
//   OBRIN_TEST_HTTPS            https server with the authority's certificate
//   OBRIN_TEST_HTTPS_UNTRUSTED  https server with the self-signed certificate
//   OBRIN_TEST_HTTP             plain http server (the target of a step down from https)
//   OBRIN_TEST_MUTE             takes connections and never says a word (no TLS handshake)
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [emulator, trustTool, program, ...programArgs] = process.argv.slice(2);
if (!emulator || !trustTool || !program) {
  console.error("usage: node https-servers.mjs <emulator> <trust tool> <test program> [arguments...]");
  process.exit(2);
}

const folder = mkdtempSync(join(tmpdir(), "obrin-https-"));
const file = (name) => join(folder, name);
const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "inherit"] });
const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];

openssl("req", "-x509", ...ec, "-days", "2", "-subj", "/CN=OBRIN test authority", "-addext",
        "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-keyout", file("ca.key"), "-out", file("ca.pem"));
openssl("req", "-new", ...ec, "-subj", "/CN=127.0.0.1", "-keyout", file("server.key"), "-out", file("server.csr"));
// The name also as a DNS entry: Wine matches the server name against those only.
writeFileSync(file("server.ext"), "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\n");
openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"), "-out", file("server.pem"));
openssl("req", "-x509", ...ec, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1",
        "-keyout", file("stranger.key"), "-out", file("stranger.pem"));

// Requests that never get an answer, ended when the servers stop.
const hanging = new Set();
let plainBase = "";

function routes(request, response) {
  const path = new URL(request.url, "https://127.0.0.1").pathname;
  const manifest = (platforms) =>
    JSON.stringify({ version: "0.2.0", notes: "n", platforms });
  const entry = (name) => ({ url: `https://127.0.0.1/${name}`, signature: name });
  switch (path) {
    case "/ok":
      return response.end(`hello ${request.headers["x-test"] ?? ""}`);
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
    case "/loop":
      response.writeHead(307, { Location: "/loop" });
      return response.end();
    case "/down":
      response.writeHead(302, { Location: `${plainBase}/ok` });
      return response.end();
    case "/silent":
      hanging.add(response);
      return;
    case "/big":
      response.writeHead(200, { "Content-Length": 5000 });
      return response.end("x".repeat(5000));
    case "/chunked":
      response.writeHead(200);
      for (let i = 0; i < 5; ++i) response.write("y".repeat(1000));
      return response.end();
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

const listen = (server) =>
  new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(`127.0.0.1:${server.address().port}`)));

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

const [trustedAt, strangerAt, plainAt, muteAt] = await Promise.all(servers.map(listen));
plainBase = `http://${plainAt}`;

const trust = (action) =>
  spawnSync(emulator, [trustTool, action, file("ca.pem")], { stdio: ["ignore", "inherit", "inherit"] }).status;

function stop(code) {
  if (trust("remove") !== 0) console.error("https-servers: the test authority could not be taken out again");
  for (const response of hanging) response.destroy();
  for (const socket of silentSockets) socket.destroy();
  for (const server of servers) {
    server.closeAllConnections?.();
    server.close();
  }
  rmSync(folder, { recursive: true, force: true });
  process.exit(code);
}

if (trust("add") !== 0) {
  console.error("https-servers: the test authority could not be trusted");
  stop(1);
}

// The servers never outlive a run, even one whose program hangs.
let child;
const limit = setTimeout(() => {
  console.error("https-servers: the test program ran for 10 minutes; stopped");
  child.kill("SIGKILL");
}, 10 * 60 * 1000);

child = spawn(emulator, [program, ...programArgs], {
  stdio: ["ignore", "inherit", "inherit"],
  env: {
    ...process.env,
    OBRIN_TEST_HTTPS: `https://${trustedAt}`,
    OBRIN_TEST_HTTPS_UNTRUSTED: `https://${strangerAt}`,
    OBRIN_TEST_HTTP: plainBase,
    OBRIN_TEST_MUTE: `https://${muteAt}`,
  },
});
child.on("exit", (code, signal) => {
  clearTimeout(limit);
  stop(signal ? 1 : code ?? 1);
});
