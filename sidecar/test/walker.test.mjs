// The walk over real specs of the installed package, through the whole request loop.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { walk } from "../sidecar.mjs";
import { namesOf, store, suggest } from "./support.mjs";

let dir;
before(() => {
  dir = mkdtempSync(path.join(tmpdir(), "sidecar-walk-"));
  mkdirSync(path.join(dir, "src dir"));
  mkdirSync(path.join(dir, "src dir", "inner"));
  writeFileSync(path.join(dir, "src dir", "main.c"), "");
  writeFileSync(path.join(dir, "readme.md"), "");
  const git = (...args) => execFileSync("git", args, { cwd: dir, stdio: "ignore" });
  git("init", "-q", "-b", "main");
  git("-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "first");
  git("branch", "feature/one");
  git("branch", "fix-two");
});
after(() => rmSync(dir, { recursive: true, force: true }));

const helpers = () => ({ specs: store, generatorsSupported: false, exec: async () => ({ stdout: "", stderr: "", status: 1 }) });
const word = (value) => ({ value });

test("subcommands by prefix, with descriptions, inserted with a space", async () => {
  const suggestions = await suggest("git ch", { cwd: dir });
  assert.deepEqual(namesOf(suggestions).slice(0, 2), ["checkout", "cherry-pick"]);
  const checkout = suggestions[0];
  assert.equal(checkout.value, "checkout ");
  assert.deepEqual(checkout.replaceRange, { start: 4, end: 6 });
  assert.equal(checkout.type, "subcommand");
  assert.ok(checkout.description.length > 0);
});

test("commands come from the available commands", async () => {
  assert.deepEqual(namesOf(await suggest("gi")), ["git", "gitk"]);
  assert.deepEqual(namesOf(await suggest("ls | np")), ["npm"]);
  assert.deepEqual(namesOf(await suggest("gi", { context: { availableCommands: [] } })), []);
});

test("options: prefixes, = forms, chained flags, repeats and --", async () => {
  assert.ok(namesOf(await suggest("git commit --am")).includes("--amend"));
  // An option given once is not offered again unless it repeats.
  assert.ok(!namesOf(await suggest("git commit --amend --am")).includes("--amend"));
  // Flags match their case exactly.
  assert.deepEqual(namesOf(await suggest("ls -l")), ["-l"]);
  // After --, words are arguments, never options.
  const afterDashes = await suggest("git checkout -- -", { cwd: dir });
  assert.ok(afterDashes.every((s) => s.type !== "option"));
});

test("the walk takes = forms, chained short flags and option arguments", async () => {
  const git = await store.load("git");
  // -m takes the next word as its message: the walk then stands at the commit's own arguments.
  let { state } = await walk(git, ["commit", "-m", "msg"].map(word), helpers());
  assert.equal(state.pendingOption, null);
  assert.deepEqual(state.path, ["git", "commit"]);
  ({ state } = await walk(git, ["commit", "-m"].map(word), helpers()));
  assert.ok(state.pendingOption);
  ({ state } = await walk(git, ["commit", "--message=x"].map(word), helpers()));
  assert.equal(state.pendingOption, null);
  const ls = await store.load("ls");
  ({ state } = await walk(ls, ["-la"].map(word), helpers()));
  const used = [...state.usedOptions.keys()].flatMap((option) => [].concat(option.name));
  assert.ok(used.includes("-l") && used.includes("-a"), used.join(","));
});

test("persistent options reach subcommands", async () => {
  // npm's -g is declared on install; a persistent option of a parent is offered below it.
  const spec = {
    name: "tool",
    options: [{ name: "--verbose", isPersistent: true }, { name: "--local" }],
    subcommands: [{ name: "run", options: [{ name: "--fast" }] }],
  };
  const { state } = await walk(spec, ["run"].map(word), helpers());
  const offered = state.options().flatMap((option) => [].concat(option.name));
  assert.deepEqual(offered.sort(), ["--fast", "--verbose"]);
});

test("sudo and xargs hand the rest of the line to the command after them", async () => {
  assert.deepEqual(namesOf(await suggest("sudo gi")), ["git", "gitk"]);
  assert.deepEqual(namesOf(await suggest("sudo git ch")).slice(0, 1), ["checkout"]);
  assert.deepEqual(namesOf(await suggest("xargs git ch")).slice(0, 1), ["checkout"]);
});

test("generators list branches through host commands", async () => {
  const names = namesOf(await suggest("git checkout ", { cwd: dir }));
  for (const branch of ["main", "feature/one", "fix-two"]) assert.ok(names.includes(branch), names.join(","));
  const filtered = namesOf(await suggest("git checkout fi", { cwd: dir }));
  assert.ok(filtered.includes("fix-two"));
  assert.ok(!filtered.includes("main"));
});

test("without generator support no command is asked for", async () => {
  let asked = 0;
  const names = namesOf(
    await suggest("git checkout ", {
      cwd: dir,
      context: { generatorsSupported: false },
      host: () => {
        asked += 1;
        return { stdout: "", stderr: "", status: 1 };
      },
    }),
  );
  assert.equal(asked, 0);
  assert.ok(!names.includes("fix-two"));
});

test("cd offers folders only, ls files and folders; a typed directory part stays", async () => {
  const cd = await suggest("cd ", { cwd: dir });
  assert.ok(namesOf(cd).includes("src dir/"));
  assert.ok(!namesOf(cd).includes("readme.md"));
  const folder = cd.find((s) => s.name === "src dir/");
  assert.equal(folder.type, "folder");
  assert.equal(folder.value, "src dir/"); // no trailing space: the path goes on
  const inner = await suggest("ls src\\ dir/", { cwd: dir });
  assert.deepEqual(namesOf(inner).sort(), ["inner/", "main.c"]);
  // A word with an escape is replaced whole, its typed directory part included.
  const main = inner.find((s) => s.name === "main.c");
  assert.deepEqual([main.value, main.replaceRange], ["src dir/main.c ", { start: 3, end: 12 }]);
  const plain = await suggest("ls ./re", { cwd: dir });
  const readme = plain.find((s) => s.name === "readme.md");
  assert.deepEqual([readme.value, readme.replaceRange, readme.type], ["readme.md ", { start: 5, end: 7 }, "file"]);
});

test("ssh-kind requests list files through the host, not the local file system", async () => {
  const listed = [];
  const suggestions = await suggest("cd ", {
    cwd: "/remote/home",
    hostExec: true,
    host: (request) => {
      listed.push(request);
      return { stdout: "docs/\nnotes.txt\n.hidden/\n", stderr: "", status: 0 };
    },
  });
  const listings = listed.filter((r) => r.command === "ls");
  assert.ok(listings.length > 0);
  assert.ok(listings.every((r) => r.cwd?.replace(/\/$/, "") === "/remote/home" || r.args.includes("/remote/home")), JSON.stringify(listings));
  assert.ok(namesOf(suggestions).includes("docs/"));
  assert.ok(!namesOf(suggestions).includes("notes.txt"));
});

test("npm and ssh specs load and walk", async () => {
  assert.ok(namesOf(await suggest("npm ins")).includes("install"));
  assert.ok(namesOf(await suggest("npm install --save-d")).includes("--save-dev"));
  assert.ok(namesOf(await suggest("npm install -")).includes("-D"));
  assert.ok(namesOf(await suggest("ssh -")).includes("-p"));
});

test("only specs the package lists are loaded", async () => {
  assert.equal(await store.load("../../../../etc/passwd"), null);
  assert.equal(await store.load("no-such-command-here"), null);
  assert.deepEqual(await suggest("no-such-command-here x"), []);
});
