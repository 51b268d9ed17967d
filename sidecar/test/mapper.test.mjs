// Ranking, filtering and the request loop's answers.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import { isTypeable, rank } from "../sidecar.mjs";
import { completeRequest, scriptedSidecar, suggest } from "./support.mjs";

const candidate = (name, priority = 50) => ({ name, key: `k:${name}`, priority });

test("ranking: priority, then the most recent acceptance, then name", () => {
  const ranked = rank(
    [candidate("b"), candidate("a"), candidate("c"), candidate("z", 80), candidate("d")],
    { "k:c": 5, "k:d": 9 },
  );
  assert.deepEqual(
    ranked.map((c) => c.name),
    ["z", "d", "c", "a", "b"],
  );
});

test("ranking: names that start with what was typed before names matched inside them", () => {
  const ranked = rank(
    [{ ...candidate(".bash_profile"), prefix: false }, { ...candidate("lemon.txt"), prefix: true }],
    {},
  );
  assert.deepEqual(ranked.map((c) => c.name), ["lemon.txt", ".bash_profile"]);
});

test("a file whose name starts with the typed letter comes before one that only contains it", async () => {
  const home = mkdtempSync(path.join(tmpdir(), "sidecar-rank-"));
  try {
    for (const name of [".bash_profile", "lemon.txt", "apple"]) writeFileSync(path.join(home, name), "");
    const names = (await suggest("ls l", { cwd: home })).map((s) => s.name);
    assert.ok(names.includes("lemon.txt"), names.join(","));
    if (names.includes(".bash_profile")) assert.ok(names.indexOf("lemon.txt") < names.indexOf(".bash_profile"));
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("accepted suggestions come first among equals in a real answer", async () => {
  const plain = await suggest("git ch");
  assert.equal(plain[0].name, "checkout");
  const key = plain.find((s) => s.name === "cherry-pick").key;
  const ranked = await suggest("git ch", { context: { acceptedSuggestions: { [key]: 3 } } });
  assert.equal(ranked[0].name, "cherry-pick");
});

test("control characters never reach a value", () => {
  for (const bad of ["a\u0007b", "x\u001b[C", "del\u007f", "c1\u0085", "line\n"]) assert.equal(isTypeable(bad), false, bad);
  for (const good of ["checkout ", "ü ü", "😀", "a\u00a0b"]) assert.equal(isTypeable(good), true, good);
});

test("generator output with control characters is dropped, the rest kept", async () => {
  const suggestions = await suggest("git checkout ", {
    cwd: "/",
    host: (request) =>
      request.command === "git" && request.args.includes("branch")
        ? { stdout: "  good\n  bad\u001b[31m\n  also-good\n", stderr: "", status: 0 }
        : { stdout: "", stderr: "", status: 1 },
  });
  const names = suggestions.map((s) => s.name);
  assert.ok(names.includes("good") && names.includes("also-good"), names.join(","));
  assert.ok(!names.some((n) => n.includes("\u001b")));
});

test("only a spec file's own words are typed verbatim; what the machine supplies is escaped by the host", async () => {
  const verbatimOf = (suggestions, name) => {
    const found = suggestions.find((s) => s.name === name);
    assert.ok(found, `${name} among ${suggestions.map((s) => s.name).join(",")}`);
    return found.verbatim;
  };
  assert.equal(verbatimOf(await suggest("git ch"), "checkout"), true);
  assert.equal(verbatimOf(await suggest("git commit --am"), "--amend"), true);
  // A branch name is what git printed.
  const branches = await suggest("git checkout ", {
    cwd: "/",
    host: (request) =>
      request.command === "git" && request.args.includes("branch")
        ? { stdout: "  $(touch${IFS}/tmp/x)\n", stderr: "", status: 0 }
        : { stdout: "", stderr: "", status: 1 },
  });
  assert.equal(verbatimOf(branches, "$(touch${IFS}/tmp/x)"), false);
  // Command names are the file names on the search path.
  assert.equal(verbatimOf(await suggest("gi"), "git"), false);

  // A spec that makes subcommands from a command's output, and one that loads a spec made at run time.
  const specs = mkdtempSync(path.join(tmpdir(), "sidecar-specs-"));
  try {
    writeFileSync(path.join(specs, "package.json"), '{"type":"module"}');
    writeFileSync(path.join(specs, "index.js"), 'export default ["tool"];');
    writeFileSync(
      path.join(specs, "tool.js"),
      `export default {
        name: "tool",
        subcommands: [
          { name: "fixed" },
          { name: "wrap", loadSpec: async () => ({ name: "inner", subcommands: [{ name: "loaded-$(x)" }] }) },
        ],
        generateSpec: async (tokens, run) => {
          const out = await run({ command: "tasks", args: [] });
          return { subcommands: out.stdout.split("\\n").filter(Boolean).map((name) => ({ name })) };
        },
      };`,
    );
    const host = (request) =>
      request.command === "tasks" ? { stdout: "made-$(x)\n", stderr: "", status: 0 } : { stdout: "", stderr: "", status: 1 };
    const top = await suggest("tool ", { specs, host, context: { availableCommands: ["tool"] } });
    assert.equal(verbatimOf(top, "fixed"), true);
    assert.equal(verbatimOf(top, "made-$(x)"), false);
    assert.equal(verbatimOf(await suggest("tool wrap ", { specs, host }), "loaded-$(x)"), false);
  } finally {
    rmSync(specs, { recursive: true, force: true });
  }
});

test("every request gets exactly one answer, with its own id, even when the payload is bad", async () => {
  const { sidecar, answers } = scriptedSidecar();
  await sidecar.handleLine(completeRequest(11, "git ch"));
  await sidecar.handleLine(JSON.stringify({ id: 12, method: "complete", params: { requestId: 12, payload: "%%" } }));
  await sidecar.handleLine("not json");
  assert.deepEqual(answers.map((a) => a.id), [11, 12]);
  assert.equal(answers[0].result.requestId, 11);
  assert.ok(answers[1].error);
});

test("each exec carries its own limit and the parent's id", async () => {
  const { sidecar, execs } = scriptedSidecar();
  await sidecar.handleLine(completeRequest(21, "git checkout ", { cwd: "/" }));
  assert.ok(execs.length > 0);
  for (const exec of execs) {
    assert.equal(exec.params.parentId, 21);
    assert.equal(exec.params.request.timeout, 5000);
  }
  assert.equal(new Set(execs.map((e) => e.id)).size, execs.length);
});

const sidecarPath = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "sidecar.mjs");

test("the process answers on stdout, logs only to stderr and exits at the end of its input", async () => {
  const child = spawn(process.execPath, [sidecarPath], { stdio: ["pipe", "pipe", "pipe"] });
  let stdout = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stdin.write("garbage\n");
  child.stdin.write(`${completeRequest(31, "git ch")}\n`);
  child.stdin.end();
  const code = await new Promise((resolve) => child.on("exit", resolve));
  assert.equal(code, 0);
  // Besides the answer, only the commands the specs want run (which nobody answers here) reach stdout.
  const lines = stdout.trim().split("\n").map((line) => JSON.parse(line));
  const answers = lines.filter((line) => line.method !== "exec");
  assert.ok(lines.filter((line) => line.method === "exec").every((line) => line.params.parentId === 31));
  assert.equal(answers.length, 1);
  assert.equal(answers[0].id, 31);
  assert.equal(answers[0].result.suggestions[0].name, "checkout");
});
