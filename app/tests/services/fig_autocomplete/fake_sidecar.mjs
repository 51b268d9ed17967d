// A scripted stand-in for the completion sidecar, for the process client's tests. What it does with a request is
// named by the typed line in the request's payload:
//   "answer"     one suggestion "ok" (its name carries the wire id: "ok#<id>")
//   "late:<ms>"  the same, after that many milliseconds
//   "never"      no answer at all
//   "die"        exits at once
//   "badutf8"    writes bytes that are not UTF-8 on stdout
//   "exec"       asks the host to run `printf branch-x`, then answers with the command's output as the name
//   "noise"      writes lots of stderr (invalid UTF-8 included), then answers
// Every request also gets a line of stderr noise.
import readline from "node:readline";

const send = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);
const answer = (id, name) =>
  send({ id, result: { requestId: id, suggestions: [{ name, value: `${name} `, replaceRange: { start: 0, end: 0 } }] } });

let nextExec = 100;
const waitingExecs = new Map();

readline.createInterface({ input: process.stdin }).on("line", (text) => {
  const message = JSON.parse(text);
  if (message.method !== "complete") {
    waitingExecs.get(message.id)?.(message.result);
    return;
  }
  const id = message.id;
  const line = JSON.parse(Buffer.from(message.params.payload, "base64").toString("utf8")).line;
  process.stderr.write(`request ${id}: ${line}\n`);
  if (line === "answer") answer(id, `ok#${id}`);
  else if (line.startsWith("late:")) setTimeout(() => answer(id, `late#${id}`), Number(line.slice(5)));
  else if (line === "die") process.exit(3);
  else if (line === "badutf8") process.stdout.write(Buffer.from([0xff, 0xfe, 0x0a]));
  else if (line === "noise") {
    for (let i = 0; i < 2000; i += 1) process.stderr.write(Buffer.from(`noise ${i} \xff ${"x".repeat(100)}\n`, "latin1"));
    answer(id, `ok#${id}`);
  } else if (line === "exec") {
    const execId = nextExec++;
    waitingExecs.set(execId, (result) => answer(id, `${result.stdout}|${result.status}`));
    send({ id: execId, method: "exec", params: { parentId: id, request: { command: "printf", args: ["branch-x"], timeout: 3000 } } });
  }
  // "never": nothing
});
