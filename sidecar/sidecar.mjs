// Quorvane's completion sidecar: reads completion requests as JSON lines on standard input, evaluates the
// completion specs of the installed spec package for the typed command line, and writes one answer line per request
// on standard output. Commands that specs want run (generators, remote file listings) are asked of the host with
// "exec" lines and answered by it; nothing else is written to standard output. Diagnostics go to standard error.
//
// Only plain Node.js built-ins are used, so the file runs as it is from the application's resources.

import { readdir } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";

// ---------------------------------------------------------------------------------------------------------------
// Limits

export const REQUEST_DEADLINE_MS = 10000; // every request is answered within this, with what is ready
export const EXEC_TIMEOUT_MS = 5000; // the limit each command run for a generator gets
const EXEC_REPLY_GRACE_MS = 2500; // how long past its limit the host's reply is awaited
const MAX_SUGGESTIONS = 200;
const MAX_COMMANDS = 100;
const DEFAULT_PRIORITY = 50;

// ---------------------------------------------------------------------------------------------------------------
// Logging: standard error only; standard output carries the protocol.

let debugEnabled = Boolean(process.env.QUORVANE_SIDECAR_DEBUG);
export function setDebug(on) {
  debugEnabled = on;
}
function log(...parts) {
  if (debugEnabled) process.stderr.write(`sidecar: ${parts.join(" ")}\n`);
}
function warn(...parts) {
  process.stderr.write(`sidecar: ${parts.join(" ")}\n`);
}

// ---------------------------------------------------------------------------------------------------------------
// Payload

// The typed-line description the host sends: Base64 of {"line","cursor","cwd","shell","source"}.
export function decodePayload(payload) {
  if (typeof payload !== "string" || !/^[A-Za-z0-9+/]*={0,2}$/.test(payload) || payload.length % 4 !== 0) {
    throw new Error("payload is not Base64");
  }
  const value = JSON.parse(Buffer.from(payload, "base64").toString("utf8"));
  if (value === null || typeof value !== "object" || typeof value.line !== "string") {
    throw new Error("payload has no line");
  }
  const chars = Array.from(value.line);
  const cursor = Number.isInteger(value.cursor) ? Math.max(0, Math.min(value.cursor, chars.length)) : chars.length;
  return {
    line: value.line,
    cursor,
    cwd: typeof value.cwd === "string" ? value.cwd : null,
    shell: typeof value.shell === "string" ? value.shell : null,
  };
}

// ---------------------------------------------------------------------------------------------------------------
// Tokenizer: POSIX shell words over code points, split into commands at | || && ; & and line ends.

const OPERATOR_CHARS = new Set(["|", "&", ";", "\n"]);
const BLANKS = new Set([" ", "\t"]);

// Returns the commands of the line, each a list of words { value, start, end, quoted } where value is the word
// with quotes and escapes removed and start/end are code-point offsets of its raw text (end exclusive). A word at
// the very end that is still being typed (an open quote, a trailing backslash) counts as it stands.
export function tokenize(line) {
  const chars = Array.from(line);
  const commands = [[]];
  let i = 0;
  while (i < chars.length) {
    const c = chars[i];
    if (BLANKS.has(c)) {
      i += 1;
      continue;
    }
    if (OPERATOR_CHARS.has(c)) {
      // "||" and "&&" are one operator; "|", "&", ";" and a line end each end a command too.
      if ((c === "|" || c === "&") && chars[i + 1] === c) i += 1;
      i += 1;
      commands.push([]);
      continue;
    }
    const start = i;
    let value = "";
    let quoted = false;
    while (i < chars.length && !BLANKS.has(chars[i]) && !OPERATOR_CHARS.has(chars[i])) {
      const ch = chars[i];
      if (ch === "\\") {
        if (i + 1 < chars.length) {
          if (chars[i + 1] !== "\n") value += chars[i + 1];
          i += 2;
        } else {
          i += 1;
        }
      } else if (ch === "'") {
        quoted = true;
        i += 1;
        while (i < chars.length && chars[i] !== "'") value += chars[i++];
        if (i < chars.length) i += 1;
      } else if (ch === '"') {
        quoted = true;
        i += 1;
        while (i < chars.length && chars[i] !== '"') {
          if (chars[i] === "\\" && i + 1 < chars.length && '$`"\\\n'.includes(chars[i + 1])) {
            if (chars[i + 1] !== "\n") value += chars[i + 1];
            i += 2;
          } else {
            value += chars[i++];
          }
        }
        if (i < chars.length) i += 1;
      } else {
        value += ch;
        i += 1;
      }
    }
    commands[commands.length - 1].push({ value, start, end: i, quoted });
  }
  return commands;
}

// The command the cursor is in: the words before the cursor's word, and the cursor's word itself (its typed part
// before the cursor as `value`, its whole raw extent as start/end; an empty word at the cursor when the cursor
// stands after a blank or an operator).
export function commandAtCursor(line, cursor) {
  const chars = Array.from(line);
  const commands = tokenize(chars.slice(0, cursor).join(""));
  const words = commands[commands.length - 1];
  const last = words[words.length - 1];
  if (!last || last.end !== cursor) return { words, current: { value: "", start: cursor, end: cursor, plain: true } };
  // The word may go on past the cursor: the replaced text is all of it.
  let end = cursor;
  for (const command of tokenize(line)) for (const word of command) if (word.start === last.start) end = word.end;
  const plain = !last.quoted && cursor - last.start === Array.from(last.value).length;
  return { words: words.slice(0, -1), current: { value: last.value, start: last.start, end, plain } };
}

// ---------------------------------------------------------------------------------------------------------------
// Specs: only names the package itself lists are ever loaded.

export class SpecStore {
  constructor(specsDir) {
    this.specsDir = specsDir;
    this.names = null;
    this.modules = new Map();
  }

  async listed() {
    if (!this.names) {
      try {
        const index = await import(pathToFileURL(path.join(this.specsDir, "index.js")).href);
        this.names = new Set(Array.isArray(index.default) ? index.default.filter((n) => typeof n === "string") : []);
      } catch (error) {
        warn(`cannot read the spec list: ${error.message}`);
        this.names = new Set();
      }
    }
    return this.names;
  }

  async has(name) {
    return (await this.listed()).has(name);
  }

  // The spec of a listed name, or null. The file path is built from the list's own entry, never from typed text.
  async load(name) {
    const names = await this.listed();
    if (!names.has(name)) return null;
    if (!this.modules.has(name)) {
      const listedName = [...names].find((n) => n === name);
      const file = pathToFileURL(path.join(this.specsDir, `${listedName}.js`)).href;
      this.modules.set(
        name,
        import(file).then(
          (module) => {
            const spec = module.default;
            // Versioned specs export a resolver instead of a spec; they are not evaluated here.
            return spec && typeof spec === "object" ? spec : null;
          },
          (error) => {
            warn(`cannot load the spec ${name}: ${error.message}`);
            return null;
          },
        ),
      );
    }
    return this.modules.get(name);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Host commands

// Runs commands through the host: each an "exec" line whose reply arrives with the same id.
export class HostExec {
  constructor(write) {
    this.write = write;
    this.nextId = 1;
    this.waiting = new Map();
  }

  run(parentId, { command, args = [], cwd = null, env = null, timeout = EXEC_TIMEOUT_MS }) {
    if (this.closed) return Promise.resolve({ stdout: "", stderr: "the host closed the sidecar's input", status: 1 });
    const id = this.nextId++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        resolve({ stdout: "", stderr: "no reply from the host", status: 1 });
      }, timeout + EXEC_REPLY_GRACE_MS);
      this.waiting.set(id, (result) => {
        clearTimeout(timer);
        resolve(result);
      });
      this.write({ id, method: "exec", params: { parentId, request: { command, args, cwd, env, timeout } } });
    });
  }

  // The host has gone: nothing that waits will get a reply.
  abandonAll() {
    this.closed = true;
    for (const [id, done] of this.waiting) {
      this.waiting.delete(id);
      done({ stdout: "", stderr: "the host closed the sidecar's input", status: 1 });
    }
  }

  // A reply line; false when it answers nothing that waits.
  settle(message) {
    const done = this.waiting.get(message.id);
    if (!done) return false;
    this.waiting.delete(message.id);
    const result = message.result ?? {};
    done({
      stdout: typeof result.stdout === "string" ? result.stdout : "",
      stderr: typeof result.stderr === "string" ? result.stderr : "",
      status: Number.isInteger(result.status) ? result.status : 1,
    });
    return true;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Walking a spec over the typed words

const names = (named) => (Array.isArray(named) ? named : named === undefined || named === null ? [] : [named]);
const asArray = (value) => (Array.isArray(value) ? value : value === undefined || value === null ? [] : [value]);

function findSubcommand(node, word) {
  return asArray(node.subcommands).find((sub) => names(sub.name).includes(word)) ?? null;
}

function optionNamed(options, word) {
  return options.find((option) => names(option.name).includes(word)) ?? null;
}

function argsOf(item) {
  return asArray(item?.args);
}

// Everything the walk knows at the cursor.
class WalkState {
  constructor(spec) {
    this.node = spec;
    this.path = [names(spec.name)[0] ?? ""];
    this.persistent = [];
    this.usedOptions = new Map(); // option -> times used
    this.args = argsOf(spec);
    this.argIndex = 0;
    this.pendingOption = null; // an option whose argument comes next
    this.pendingArgs = [];
    this.afterDoubleDash = false;
    this.consumedArgs = 0; // positional words given to the current command
  }

  options() {
    return [...asArray(this.node.options), ...this.persistent];
  }

  currentArg() {
    if (this.pendingOption) return this.pendingArgs[0] ?? null;
    const arg = this.args[Math.min(this.argIndex, this.args.length - 1)];
    if (!arg) return null;
    if (this.argIndex >= this.args.length && !arg.isVariadic) return null;
    return arg;
  }

  enter(sub) {
    this.persistent = [...this.persistent, ...asArray(this.node.options).filter((option) => option.isPersistent)];
    this.node = sub;
    this.path.push(names(sub.name)[0]);
    this.args = argsOf(sub);
    this.argIndex = 0;
    this.consumedArgs = 0;
  }

  useOption(option) {
    this.usedOptions.set(option, (this.usedOptions.get(option) ?? 0) + 1);
    const args = argsOf(option);
    if (args.length > 0 && !(args.length === 1 && args[0].isOptional)) {
      this.pendingOption = option;
      this.pendingArgs = [...args];
    }
  }

  giveArg() {
    if (this.pendingOption) {
      const arg = this.pendingArgs.shift();
      if (!arg?.isVariadic && this.pendingArgs.length === 0) this.pendingOption = null;
      if (arg?.isVariadic) this.pendingArgs.unshift(arg);
      return;
    }
    const arg = this.args[this.argIndex];
    this.consumedArgs += 1;
    if (arg && !arg.isVariadic) this.argIndex += 1;
  }
}

// Where the walk stands once `words` (after the command name) have been read. Specs may load other specs
// (loadSpec), generate parts of themselves (generateSpec) or hand the rest of the line to another command
// (isCommand); `helpers` does what those need.
export async function walk(spec, words, helpers) {
  const state = new WalkState(spec);
  await expandNode(state, [], helpers);
  for (let i = 0; i < words.length; i += 1) {
    const word = words[i].value;
    const posixFlags = !state.node.parserDirectives?.flagsArePosixNoncompliant;

    if (state.pendingOption) {
      const arg = state.pendingArgs[0];
      if (!(arg?.isVariadic && word.startsWith("-") && word.length > 1 && optionNamed(state.options(), word))) {
        state.giveArg();
        continue;
      }
      state.pendingOption = null;
      state.pendingArgs = [];
    }

    if (!state.afterDoubleDash && word === "--") {
      state.afterDoubleDash = true;
      continue;
    }

    if (!state.afterDoubleDash && word.startsWith("-") && word.length > 1) {
      const options = state.options();
      const eq = word.indexOf("=");
      const exact = optionNamed(options, word);
      if (exact) {
        state.useOption(exact);
        continue;
      }
      if (eq > 0 && optionNamed(options, word.slice(0, eq))) {
        // --name=value: the option and its argument in one word.
        const option = optionNamed(options, word.slice(0, eq));
        state.useOption(option);
        if (state.pendingOption) state.giveArg();
        continue;
      }
      if (posixFlags && !word.startsWith("--")) {
        // -abc: a chain of one-letter flags; a flag that takes an argument takes the rest of the word, if any.
        const letters = Array.from(word.slice(1));
        for (let k = 0; k < letters.length; k += 1) {
          const option = optionNamed(options, `-${letters[k]}`);
          if (!option) break;
          state.useOption(option);
          if (state.pendingOption && k + 1 < letters.length) {
            state.giveArg();
            break;
          }
        }
        continue;
      }
      continue; // an option the spec does not know
    }

    const arg = state.currentArg();
    if (state.consumedArgs === 0 && !state.afterDoubleDash) {
      const sub = findSubcommand(state.node, word);
      if (sub) {
        state.enter(sub);
        await expandNode(state, words.slice(0, i + 1), helpers);
        continue;
      }
    }
    if (arg?.isCommand) {
      // sudo, xargs...: the rest of the line is a command of its own.
      return { nested: words.slice(i) };
    }
    if (arg?.loadSpec) {
      const loaded = await resolveLoadSpec(arg.loadSpec, word, helpers);
      if (loaded) {
        const inner = await walk(loaded, words.slice(i + 1), helpers);
        return inner;
      }
    }
    state.giveArg();
  }
  return { state };
}

async function resolveLoadSpec(loadSpec, word, helpers) {
  let value = loadSpec;
  let computed = false;
  if (typeof value === "function") {
    try {
      value = await value(word, helpers.executeCommand);
      computed = true;
    } catch (error) {
      log(`loadSpec failed: ${error.message}`);
      return null;
    }
  }
  if (typeof value === "string") return helpers.specs.load(value);
  if (Array.isArray(value)) value = value[0];
  if (value && typeof value === "object" && typeof value.name === "string" && value.type === "global") {
    return helpers.specs.load(value.name);
  }
  if (value && typeof value === "object" && (value.subcommands || value.options || value.args)) {
    if (computed) markMadeAtRunTime(value);
    return value;
  }
  return null;
}

// The parts of specs that were made from what commands printed (generateSpec, a loadSpec function's own spec):
// their names are the machine's, not the spec file's, and are never typed verbatim.
const madeAtRunTime = new WeakSet();

function markMadeAtRunTime(value) {
  if (!value || typeof value !== "object" || madeAtRunTime.has(value)) return;
  madeAtRunTime.add(value);
  if (Array.isArray(value)) {
    for (const item of value) markMadeAtRunTime(item);
    return;
  }
  for (const key of ["subcommands", "options", "args", "suggestions"]) markMadeAtRunTime(value[key]);
}

// Whether a spec's own word may be typed verbatim: it and what holds it come from a spec file.
function fromSpecFile(...parts) {
  return parts.every((part) => !part || typeof part !== "object" || !madeAtRunTime.has(part));
}

// What a spec generates of itself depends on the words and the directory; it is kept a little while, as running
// its commands on every keystroke would cost more than the rest of a request.
const GENERATED_SPEC_TTL_MS = 30000;
const generatedSpecs = new Map(); // key -> { at, spec }

async function generatedSpec(state, tokens, helpers) {
  const key = JSON.stringify([helpers.specsDir ?? "", state.path, tokens, helpers.cwd ?? null, helpers.hostExec]);
  const hit = generatedSpecs.get(key);
  if (hit && Date.now() - hit.at < GENERATED_SPEC_TTL_MS) return hit.spec;
  const spec = await state.node.generateSpec(tokens, helpers.executeCommand);
  generatedSpecs.set(key, { at: Date.now(), spec });
  return spec;
}

// A node that names another spec, or makes itself from a command's output, becomes that spec.
async function expandNode(state, wordsSoFar, helpers) {
  const node = state.node;
  if (node.loadSpec) {
    const loaded = await resolveLoadSpec(node.loadSpec, wordsSoFar.at(-1)?.value ?? "", helpers);
    if (loaded) {
      state.node = { ...loaded, name: node.name };
      state.args = argsOf(state.node);
    }
  }
  if (typeof state.node.generateSpec === "function" && helpers.generatorsSupported) {
    try {
      const tokens = wordsSoFar.map((w) => w.value);
      const generated = await generatedSpec(state, tokens, helpers);
      if (generated && typeof generated === "object") {
        markMadeAtRunTime(generated);
        state.node = {
          ...state.node,
          subcommands: [...asArray(state.node.subcommands), ...asArray(generated.subcommands)],
          options: [...asArray(state.node.options), ...asArray(generated.options)],
          args: state.node.args ?? generated.args,
        };
        state.args = argsOf(state.node);
      }
    } catch (error) {
      log(`generateSpec failed: ${error.message}`);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Suggestions

// Values are typed into a shell: C0 controls, DEL and C1 controls have no place in them.
export function isTypeable(text) {
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x20 || code === 0x7f || (code >= 0x80 && code <= 0x9f)) return false;
  }
  return true;
}

function matches(name, query, fuzzy) {
  if (!query) return true;
  // Flags differ by case ("-l" and "-L"), so they are matched exactly.
  if (query.startsWith("-")) return name.startsWith(query);
  const lowerName = name.toLowerCase();
  const lowerQuery = query.toLowerCase();
  if (lowerName.startsWith(lowerQuery)) return true;
  if (!fuzzy) return false;
  let at = 0;
  for (const ch of lowerName) {
    if (ch === lowerQuery[at]) at += 1;
    if (at === lowerQuery.length) return true;
  }
  return false;
}

function iconText(icon) {
  return typeof icon === "string" && isTypeable(icon) ? icon : null;
}

// Candidates are { name, insert, type, description, icon, priority, hidden, argLabels, dangerous, replaceStart,
// verbatim }. Only a spec file's own words are verbatim; everything else is escaped by the host when typed.
function candidateOf(item, type, verbatim = false) {
  if (typeof item === "string") return { name: item, type, priority: DEFAULT_PRIORITY, verbatim };
  if (!item || typeof item !== "object") return null;
  const name = names(item.name)[0];
  if (typeof name !== "string") return null;
  return {
    name,
    verbatim,
    allNames: names(item.name),
    insert: typeof item.insertValue === "string" ? item.insertValue.replace("{cursor}", "") : undefined,
    type: typeof item.type === "string" ? item.type : type,
    description: typeof item.description === "string" ? item.description : null,
    icon: iconText(item.icon),
    priority: Number.isFinite(item.priority) ? item.priority : DEFAULT_PRIORITY,
    hidden: Boolean(item.hidden),
    dangerous: Boolean(item.isDangerous),
    argLabels: argsOf(item)
      .map((arg) => arg?.name)
      .filter((n) => typeof n === "string"),
    takesArgs: argsOf(item).length > 0,
    requiresSeparator: Boolean(item.requiresSeparator || item.requiresEquals),
  };
}

function withSpace(candidate, value) {
  if (candidate.type === "folder" || value.endsWith("/") || value.endsWith("=")) return value;
  return `${value} `;
}

function optionCandidates(state, query) {
  const out = [];
  for (const option of state.options()) {
    const used = state.usedOptions.get(option) ?? 0;
    const repeat = option.isRepeatable === true ? Infinity : Number.isInteger(option.isRepeatable) ? option.isRepeatable : 1;
    if (used >= repeat) continue;
    const candidate = candidateOf(option, "option", fromSpecFile(option));
    if (!candidate) continue;
    const shown = candidate.allNames.find((n) => n.startsWith(query) && (query.startsWith("--") || !n.startsWith("--") || query === "" || query === "-")) ?? candidate.allNames.find((n) => n.startsWith(query)) ?? candidate.name;
    candidate.name = shown;
    if (candidate.insert === undefined) {
      candidate.insert = candidate.requiresSeparator ? `${shown}=` : withSpace(candidate, shown);
    }
    out.push(candidate);
  }
  return out;
}

function subcommandCandidates(node) {
  return asArray(node.subcommands)
    .map((sub) => {
      const candidate = candidateOf(sub, "subcommand", fromSpecFile(sub));
      if (candidate && candidate.insert === undefined) candidate.insert = withSpace(candidate, candidate.name);
      return candidate;
    })
    .filter(Boolean);
}

// The words a generator's script, postProcess and custom functions see: the command's words as typed, the current
// one last.
function generatorTokens(context) {
  return [...context.allWords.map((w) => w.value), context.current.value];
}

const generatorCache = new Map(); // key -> { at, items }

async function runScript(generator, context, helpers) {
  let script = generator.script;
  const tokens = generatorTokens(context);
  if (typeof script === "function") script = await script(tokens);
  let input;
  if (Array.isArray(script)) {
    if (script.length === 0 || !script.every((part) => typeof part === "string")) return null;
    input = { command: script[0], args: script.slice(1) };
  } else if (typeof script === "string") {
    input = { command: "bash", args: ["-c", script] };
  } else if (script && typeof script === "object" && typeof script.command === "string") {
    input = { command: script.command, args: asArray(script.args), cwd: script.cwd, env: script.env, timeout: script.timeout };
  } else {
    return null;
  }
  const cacheKey = generator.cache
    ? JSON.stringify([input, generator.cache.cacheByDirectory === false ? null : context.cwd])
    : null;
  const ttl = Number.isFinite(generator.cache?.ttl) ? generator.cache.ttl : 0;
  if (cacheKey) {
    const hit = generatorCache.get(cacheKey);
    if (hit && (generator.cache.strategy === "stale-while-revalidate" || Date.now() - hit.at < ttl)) return hit.out;
  }
  const result = await helpers.exec({
    ...input,
    cwd: input.cwd ?? context.cwd,
    timeout: Number.isFinite(input.timeout) ? input.timeout : EXEC_TIMEOUT_MS,
  });
  if (cacheKey && result.status === 0) generatorCache.set(cacheKey, { at: Date.now(), out: result });
  return result;
}

async function generatorCandidates(generator, context, helpers) {
  const tokens = generatorTokens(context);
  const items = [];
  if (generator.template) items.push(...(await templateCandidates(generator.template, context, helpers)));
  if (generator.script !== undefined && helpers.generatorsSupported) {
    const result = await runScript(generator, context, helpers);
    if (result) {
      let produced;
      if (typeof generator.postProcess === "function") {
        produced = generator.postProcess(result.stdout, tokens);
      } else {
        const splitOn = typeof generator.splitOn === "string" ? generator.splitOn : "\n";
        produced = result.stdout.split(splitOn).filter((part) => part.length > 0);
      }
      items.push(...asArray(produced));
    }
  }
  if (typeof generator.custom === "function" && helpers.generatorsSupported) {
    const produced = await generator.custom(tokens, helpers.executeCommand, {
      currentWorkingDirectory: context.cwd ?? "",
      currentProcess: context.shell ?? "",
      sshPrefix: "",
      environmentVariables: helpers.environment,
      searchTerm: context.current.value,
      isDangerous: false,
    });
    items.push(...asArray(produced));
  }
  if (typeof generator.filterTemplateSuggestions === "function" && generator.template) {
    try {
      const kept = generator.filterTemplateSuggestions(items);
      if (Array.isArray(kept)) return kept.map((item) => candidateOf(item, "arg")).filter(Boolean);
    } catch {
      // keep the unfiltered list
    }
  }
  return items.map((item) => candidateOf(item, "arg")).filter(Boolean);
}

// Where a path being typed is listed from, and the part of it the suggestions replace.
function pathQuery(typed, context, helpers) {
  const slash = typed.lastIndexOf("/");
  const dirPart = slash >= 0 ? typed.slice(0, slash + 1) : "";
  let base = dirPart;
  const home = helpers.environment.HOME;
  if (base === "~/" || base.startsWith("~/")) base = home ? path.posix.join(home, base.slice(2)) + "/" : base;
  const dir = base === "" ? context.cwd ?? "." : path.posix.isAbsolute(base) ? base : path.posix.join(context.cwd ?? ".", base);
  return { dir, prefixLength: Array.from(dirPart).length };
}

async function listDirectory(dir, helpers) {
  if (helpers.hostExec) {
    if (!helpers.generatorsSupported) return [];
    const result = await helpers.exec({ command: "ls", args: ["-1Ap", "--", dir], cwd: null, timeout: EXEC_TIMEOUT_MS });
    if (result.status !== 0) return [];
    return result.stdout
      .split("\n")
      .filter((line) => line.length > 0)
      .map((line) => (line.endsWith("/") ? { name: line.slice(0, -1), folder: true } : { name: line, folder: false }));
  }
  try {
    const entries = await readdir(dir, { withFileTypes: true });
    return entries.map((entry) => ({ name: entry.name, folder: entry.isDirectory() }));
  } catch {
    return [];
  }
}

async function templateCandidates(template, context, helpers) {
  const kinds = new Set(asArray(template));
  const wantFiles = kinds.has("filepaths");
  const wantFolders = wantFiles || kinds.has("folders");
  if (!wantFolders) return [];
  const { dir, prefixLength } = pathQuery(context.current.value, context, helpers);
  const entries = await listDirectory(dir, helpers);
  const out = [];
  for (const entry of entries) {
    if (!entry.folder && !wantFiles) continue;
    const name = entry.folder ? `${entry.name}/` : entry.name;
    out.push({
      name,
      insert: entry.folder ? name : `${name} `,
      type: entry.folder ? "folder" : "file",
      priority: DEFAULT_PRIORITY,
      replaceOffset: prefixLength,
    });
  }
  return out;
}

async function argCandidates(arg, context, helpers) {
  const out = [];
  for (const item of asArray(arg.suggestions)) {
    const candidate = candidateOf(item, "arg", fromSpecFile(arg, item));
    if (candidate) out.push(candidate);
  }
  if (arg.template) out.push(...(await templateCandidates(arg.template, context, helpers)));
  const generators = asArray(arg.generators);
  const settled = await Promise.allSettled(
    generators.map(async (generator) => {
      const produced = await generatorCandidates(generator, context, helpers);
      // getQueryTerm: the part of the word that filters, and so the part that is replaced.
      let offset = 0;
      if (typeof generator.getQueryTerm === "string") {
        const at = context.current.value.lastIndexOf(generator.getQueryTerm);
        offset = at >= 0 ? Array.from(context.current.value.slice(0, at + generator.getQueryTerm.length)).length : 0;
      } else if (typeof generator.getQueryTerm === "function") {
        const term = String(generator.getQueryTerm(context.current.value) ?? "");
        const typed = context.current.value;
        offset = typed.endsWith(term) ? Array.from(typed.slice(0, typed.length - term.length)).length : 0;
      }
      for (const candidate of produced) if (candidate.replaceOffset === undefined) candidate.replaceOffset = offset;
      return produced;
    }),
  );
  for (const result of settled) {
    if (result.status === "fulfilled") out.push(...result.value);
    else log(`generator failed: ${result.reason?.message ?? result.reason}`);
  }
  return out;
}

// Sorted with the names that start with what was typed before those matched inside (`ls l` offers `lemon.txt`
// before `.bash_profile`), then by priority (higher first), then by how recently it was accepted, then by name.
export function rank(candidates, accepted) {
  const recency = (candidate) => accepted?.[candidate.key] ?? -1;
  const prefix = (candidate) => (candidate.prefix === false ? 0 : 1);
  return [...candidates].sort(
    (a, b) =>
      prefix(b) - prefix(a) ||
      b.priority - a.priority ||
      recency(b) - recency(a) ||
      (a.name < b.name ? -1 : a.name > b.name ? 1 : 0),
  );
}

function toWire(candidate, current, commandPath) {
  const insert = candidate.insert ?? withSpace(candidate, candidate.name);
  const typed = Array.from(current.value);
  const offset = Math.min(candidate.replaceOffset ?? 0, typed.length);
  // A generator's query term (a path's last component) leaves the typed part before it in place, where the word
  // was typed plainly; a word with quotes or escapes is replaced whole.
  const keepTyped = offset > 0 && current.plain;
  return {
    key: `${candidate.type}:${commandPath}:${candidate.name}`,
    name: candidate.name,
    value: offset > 0 && !keepTyped ? typed.slice(0, offset).join("") + insert : insert,
    replaceRange: { start: keepTyped ? current.start + offset : current.start, end: current.end },
    description: candidate.description ?? null,
    icon: candidate.icon ?? null,
    type: candidate.type ?? null,
    argLabels: candidate.argLabels ?? [],
    isDangerous: Boolean(candidate.dangerous),
    verbatim: Boolean(candidate.verbatim),
  };
}

// The suggestions for one request. `sink` receives every batch as soon as it is known, so that a deadline can answer
// with what is ready.
export async function complete(request, helpers, sink = () => {}) {
  const { line, cursor } = request;
  const { words, current } = commandAtCursor(line, cursor);
  const query = current.value;

  const emit = (candidates, commandPath, fuzzy = false) => {
    const ready = [];
    for (const candidate of candidates) {
      if (!candidate || typeof candidate.name !== "string" || candidate.name.trim() === "") continue;
      const typedPart = Array.from(query).slice(candidate.replaceOffset ?? 0).join("");
      if (!matches(candidate.name, typedPart, fuzzy)) continue;
      if (candidate.hidden && candidate.name !== typedPart) continue;
      const wire = toWire(candidate, current, commandPath);
      if (!isTypeable(wire.value) || !isTypeable(wire.name)) continue;
      const prefix = !typedPart || candidate.name.toLowerCase().startsWith(typedPart.toLowerCase());
      ready.push({ ...candidate, key: wire.key, wire, prefix });
    }
    sink(ready);
  };

  let commandWords = words;
  for (let depth = 0; depth < 8; depth += 1) {
    if (commandWords.length === 0) {
      const available = helpers.availableCommands ?? [...(await helpers.specs.listed())];
      const commands = available
        .filter((name) => typeof name === "string" && matches(name, query, false))
        .slice(0, MAX_COMMANDS * 10)
        .map((name) => ({ name, insert: `${name} `, type: "command", priority: DEFAULT_PRIORITY }));
      emit(commands, "");
      return;
    }
    const commandName = commandWords[0].value;
    const spec = await helpers.specs.load(commandName);
    if (!spec) return;
    const context = { allWords: commandWords, current, cwd: request.cwd, shell: request.shell };
    const walked = await walk(spec, commandWords.slice(1), helpers);
    if (walked.nested) {
      commandWords = walked.nested;
      continue;
    }
    const { state } = walked;
    const commandPath = state.path.join(" ");
    const arg = state.currentArg();
    const fuzzy = arg?.filterStrategy === "fuzzy";
    const optionsAllowed = !state.afterDoubleDash && !state.pendingOption;

    const typingOption = optionsAllowed && query.startsWith("-");
    if (typingOption) emit(optionCandidates(state, query), commandPath);
    else if (optionsAllowed && state.consumedArgs === 0) emit(subcommandCandidates(state.node), commandPath);
    if (arg && !typingOption) {
      if (arg.isCommand) {
        commandWords = [];
        continue;
      }
      emit(await argCandidates(arg, context, helpers), commandPath, fuzzy);
    }
    return;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The request loop

export class Sidecar {
  constructor(write = (message) => process.stdout.write(`${JSON.stringify(message)}\n`)) {
    this.write = write;
    this.host = new HostExec(write);
    this.stores = new Map();
    this.inFlight = new Set();
  }

  // Handles a line without waiting for it; `drain` waits for everything still running.
  accept(text) {
    const running = this.handleLine(text).catch((error) => warn(`line failed: ${error.message}`));
    this.inFlight.add(running);
    running.finally(() => this.inFlight.delete(running));
  }

  async drain() {
    this.host.abandonAll();
    await Promise.allSettled([...this.inFlight]);
  }

  store(specsDir) {
    if (!this.stores.has(specsDir)) this.stores.set(specsDir, new SpecStore(specsDir));
    return this.stores.get(specsDir);
  }

  // One line from the host.
  async handleLine(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      warn("ignored a line that is not JSON");
      return;
    }
    if (!message || typeof message !== "object") return;
    if (message.method === "complete") {
      await this.answer(message);
    } else if (message.result !== undefined && Number.isInteger(message.id)) {
      if (!this.host.settle(message)) log(`reply for exec ${message.id} came too late`);
    }
  }

  async answer(message) {
    const id = message.id;
    const params = message.params ?? {};
    const requestId = Number.isInteger(params.requestId) ? params.requestId : id;
    let answered = false;
    const reply = (body) => {
      if (answered) return;
      answered = true;
      this.write({ id, ...body });
    };
    const collected = [];
    const finish = () => {
      const ranked = rank(collected, params.context?.acceptedSuggestions ?? {});
      const seen = new Set();
      const suggestions = [];
      for (const candidate of ranked) {
        const identity = `${candidate.wire.name}\u0000${candidate.wire.value}`;
        if (seen.has(identity)) continue;
        seen.add(identity);
        suggestions.push(candidate.wire);
        if (suggestions.length >= MAX_SUGGESTIONS) break;
      }
      reply({ result: { requestId, suggestions } });
    };
    const deadline = setTimeout(finish, REQUEST_DEADLINE_MS);
    try {
      const payload = decodePayload(params.payload);
      const context = params.context ?? {};
      const cwd = payload.cwd ?? context.currentWorkingDirectory ?? null;
      const generatorsSupported = context.generatorsSupported !== false;
      const exec = (input) => this.host.run(id, input);
      const helpers = {
        specs: this.store(String(params.specsDir ?? "")),
        availableCommands: Array.isArray(context.availableCommands) ? context.availableCommands : null,
        accepted: context.acceptedSuggestions ?? {},
        environment: context.environmentVariables ?? {},
        generatorsSupported,
        hostExec: Boolean(params.hostExec),
        specsDir: String(params.specsDir ?? ""),
        cwd,
        exec,
        // What specs call to run something: a command record, or (older specs) a shell command text.
        executeCommand: async (input) => {
          if (!generatorsSupported) return typeof input === "string" ? "" : { stdout: "", stderr: "", status: 1 };
          if (typeof input === "string") {
            const result = await exec({ command: "bash", args: ["-c", input], cwd, timeout: EXEC_TIMEOUT_MS });
            return Object.assign(new String(result.stdout), result);
          }
          return exec({ command: input.command, args: asArray(input.args), cwd: input.cwd ?? cwd, env: input.env ?? null, timeout: input.timeout ?? EXEC_TIMEOUT_MS });
        },
      };
      log(`request ${requestId}: line of ${Array.from(payload.line).length} characters`);
      await complete({ line: payload.line, cursor: payload.cursor, cwd, shell: payload.shell }, helpers, (batch) =>
        collected.push(...batch),
      );
      clearTimeout(deadline);
      finish();
    } catch (error) {
      clearTimeout(deadline);
      if (answered) return;
      log(`request ${requestId} failed: ${error.message}`);
      reply({ error: String(error.message ?? error) });
    }
  }
}

export async function main() {
  const sidecar = new Sidecar();
  let buffered = "";
  process.stdin.setEncoding("utf8");
  process.stdin.on("data", (chunk) => {
    buffered += chunk;
    let newline;
    while ((newline = buffered.indexOf("\n")) >= 0) {
      const line = buffered.slice(0, newline).replace(/\r$/, "");
      buffered = buffered.slice(newline + 1);
      // Requests run side by side; exec replies must reach the requests that wait, so nothing here awaits.
      if (line.trim()) sidecar.accept(line);
    }
  });
  // The host has gone: answer what is still running (its commands fail at once) and stop.
  process.stdin.on("end", () => sidecar.drain().then(() => process.exit(0)));
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  main();
}
