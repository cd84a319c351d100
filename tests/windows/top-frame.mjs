// The web view host's page scripts run in the top frame only: each script, wrapped by the real
// code (top_frame_wrap.cpp, run under the emulator), is run in node as the top frame, where it
// must act as it would unwrapped, and as a child frame (window !== window.top), where it must
// do nothing. node top-frame.mjs <emulator> <top_frame_wrap.exe>
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import vm from "node:vm";

const [emulator, wrapper] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "obrin-top-frame-"));
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
// Wine reaches the build machine's files through the drive Z:.
const windowsPath = (path) => "Z:" + path.replaceAll("/", "\\");
let count = 0;
const wrap = (script) => {
  const input = join(folder, `script-${++count}.js`), output = `${input}.wrapped`;
  writeFileSync(input, script);
  // Bounded, so that a program that hangs under Wine cannot hold up the run.
  const run = spawnSync(emulator, [wrapper, windowsPath(input), windowsPath(output)], { stdio: "inherit", timeout: 300000 });
  if (run.status !== 0) throw new Error(`the wrapper ended with ${run.status}`);
  return readFileSync(output, "utf8");
};

// A frame's global: window is itself; top is itself for the top frame, another window else.
function frame(top) {
  const context = vm.createContext({});
  vm.runInContext(`globalThis.window = globalThis; globalThis.top = ${top ? "globalThis" : "{}"};`, context);
  return context;
}

const cases = [
  {
    name: "a record, its last line a comment",
    scripts: ['window.__OBRIN_SERVER__ = "https://chat.example/"; // last line comment'],
    top: { __OBRIN_SERVER__: "https://chat.example/" },
  },
  {
    name: "declarations and a function",
    scripts: ["var counter = 1;\nfunction named() { return 2; }\nwindow.result = named() + counter;"],
    top: { result: 3 },
  },
  {
    name: "two scripts declaring the same name",
    scripts: ["const x = 1; window.a = x;", "const x = 2; window.b = x;"],
    top: { a: 1, b: 2 },
  },
];

let passed = 0, failed = 0;
for (const c of cases) {
  const wrapped = c.scripts.map(wrap);
  for (const top of [true, false]) {
    const context = frame(top);
    let problem = "";
    try {
      for (const script of wrapped) vm.runInContext(script, context);
      for (const [name, value] of Object.entries(c.top)) {
        const seen = context[name];
        if (top && seen !== value) problem += ` ${name} is ${JSON.stringify(seen)}, not ${JSON.stringify(value)};`;
        if (!top && seen !== undefined) problem += ` ${name} was set in a child frame;`;
      }
    } catch (error) {
      problem = ` ${error}`;
    }
    const label = `${c.name} (${top ? "top frame" : "child frame"})`;
    if (problem) {
      ++failed;
      console.log(`FAIL ${label}:${problem}`);
    } else {
      ++passed;
      console.log(`ok ${label}`);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
