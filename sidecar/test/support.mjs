// Shared pieces of the sidecar's tests: the installed specs, payloads, and a host that runs exec requests for real
// (or as a test scripts them).

import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Sidecar, SpecStore } from "../sidecar.mjs";

export const specsDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "node_modules", "@withfig",
  "autocomplete", "build");
export const store = new SpecStore(specsDir);

export function payload(line, { cursor = Array.from(line).length, cwd = null, shell = "bash" } = {}) {
  return Buffer.from(JSON.stringify({ line, cursor, cwd, shell, source: "terminal" })).toString("base64");
}

// Runs an exec request on this machine, the way the host's local executor does.
export function runLocally(request) {
  try {
    const stdout = execFileSync(request.command, request.args ?? [], {
      cwd: request.cwd ?? undefined,
      timeout: request.timeout,
      stdio: ["ignore", "pipe", "pipe"],
    }).toString();
    return { stdout, stderr: "", status: 0 };
  } catch (error) {
    return { stdout: String(error.stdout ?? ""), stderr: String(error.stderr ?? error.message), status: 1 };
  }
}

// A sidecar whose exec requests are answered by `host` (null: never answered) and whose answers are collected.
export function scriptedSidecar(host = runLocally) {
  const answers = [];
  const execs = [];
  const sidecar = new Sidecar((message) => {
    if (message.method === "exec") {
      execs.push(message);
      if (host) {
        const result = host(message.params.request);
        setImmediate(() => sidecar.handleLine(JSON.stringify({ id: message.id, result })));
      }
      return;
    }
    answers.push(message);
  });
  return { sidecar, answers, execs };
}

export function completeRequest(id, line, { cwd = null, context = {}, hostExec = false, cursor, specs = specsDir } = {}) {
  return JSON.stringify({
    id,
    method: "complete",
    params: {
      requestId: id,
      payload: payload(line, { cwd, cursor }),
      context: {
        kind: hostExec ? "ssh" : "local",
        currentWorkingDirectory: cwd,
        currentProcess: "bash",
        environmentVariables: { HOME: "/nonexistent-home" },
        generatorsSupported: true,
        availableCommands: ["cd", "git", "gitk", "ls", "npm", "ssh", "sudo", "xargs"],
        acceptedSuggestions: {},
        ...context,
      },
      specsDir: specs,
      hostExec,
    },
  });
}

// The suggestions of one request through the whole request loop.
export async function suggest(line, options = {}) {
  const { sidecar, answers } = scriptedSidecar(options.host ?? runLocally);
  await sidecar.handleLine(completeRequest(7, line, options));
  if (answers.length !== 1) throw new Error(`expected one answer, got ${answers.length}`);
  if (answers[0].error) throw new Error(answers[0].error);
  return answers[0].result.suggestions;
}

export const namesOf = (suggestions) => suggestions.map((s) => s.name);
