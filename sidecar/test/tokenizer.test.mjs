import assert from "node:assert/strict";
import { test } from "node:test";

import { commandAtCursor, decodePayload, tokenize } from "../sidecar.mjs";

const words = (line) => tokenize(line).map((command) => command.map((w) => w.value));

test("words, quotes, escapes and command separators", () => {
  const cases = [
    ["git commit -m", [["git", "commit", "-m"]]],
    ["  ls   -l  ", [["ls", "-l"]]],
    ["echo 'a b' \"c d\" e\\ f", [["echo", "a b", "c d", "e f"]]],
    ["echo \"a \\\"q\\\" \\$x \\n\"", [["echo", 'a "q" $x \\n']]],
    ["echo 'it'\\''s'", [["echo", "it's"]]],
    ["a | b || c && d ; e & f", [["a"], ["b"], ["c"], ["d"], ["e"], ["f"]]],
    ["a|b&&c;d", [["a"], ["b"], ["c"], ["d"]]],
    ["echo 'unclosed quote", [["echo", "unclosed quote"]]],
    ["echo 'a|b' \"c;d\" e\\&f", [["echo", "a|b", "c;d", "e&f"]]],
    ["ls ", [["ls"]]],
    ["", [[]]],
    ["ls &&", [["ls"], []]],
  ];
  for (const [line, expected] of cases) assert.deepEqual(words(line), expected, line);
});

test("word positions count code points, not bytes or UTF-16 units", () => {
  const [[first, second, third]] = tokenize("é😀 'ü x' y");
  assert.deepEqual([first.start, first.end], [0, 2]);
  assert.deepEqual([second.value, second.start, second.end], ["ü x", 3, 8]);
  assert.deepEqual([third.start, third.end], [9, 10]);
});

test("the word at the cursor and the words before it", () => {
  const cases = [
    // line, cursor, words before, current value, range
    ["git ch", 6, ["git"], "ch", [4, 6]],
    ["git ", 4, ["git"], "", [4, 4]],
    ["git checkout", 6, ["git"], "ch", [4, 12]], // the cursor inside a word replaces all of it
    ["ls | gi", 7, [], "gi", [5, 7]],
    ["cd my\\ di", 9, ["cd"], "my di", [3, 9]],
    ["cd 'my di", 9, ["cd"], "my di", [3, 9]],
    ["😀 ab", 4, ["😀"], "ab", [2, 4]],
  ];
  for (const [line, cursor, before, value, range] of cases) {
    const { words: previous, current } = commandAtCursor(line, cursor);
    assert.deepEqual(
      [previous.map((w) => w.value), current.value, [current.start, current.end]],
      [before, value, range],
      line,
    );
  }
});

test("payload decoding keeps the cursor inside the line and refuses what is not Base64 JSON", () => {
  const encode = (value) => Buffer.from(JSON.stringify(value)).toString("base64");
  assert.deepEqual(decodePayload(encode({ line: "ls", cursor: 2, cwd: "/tmp", shell: "zsh", source: "terminal" })), {
    line: "ls",
    cursor: 2,
    cwd: "/tmp",
    shell: "zsh",
  });
  assert.equal(decodePayload(encode({ line: "ü", cursor: 9 })).cursor, 1);
  assert.equal(decodePayload(encode({ line: "abc" })).cursor, 3);
  assert.throws(() => decodePayload("not base64!"));
  assert.throws(() => decodePayload(encode({ cursor: 1 })));
  assert.throws(() => decodePayload(Buffer.from("[1,2]").toString("base64")));
});
