// Writes the built-in theme files (assets/themes/*.json) from theme_table.mjs.
//
//     node write_themes.mjs [--out DIR]     writes the files (default: the repository's assets/themes)
//     node write_themes.mjs --check DIR     exits 1, naming the differences, unless DIR holds exactly these files
//
// The output is committed; a test runs --check against it, so an edit of the table and the files go together.

import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { themes } from "./theme_table.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ANSI = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const BRIGHT = ANSI.map((name) => "bright" + name[0].toUpperCase() + name.slice(1));
const TERMINAL = ["background", "foreground", "cursor", "selectionBackground"];
const KEYS = [...ANSI, ...BRIGHT, ...TERMINAL];

// ---- colour arithmetic for the own palettes --------------------------------------------------------------------

function parseHex(text) {
    const digits = text.slice(1);
    return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16) / 255);
}

function hex([r, g, b]) {
    return "#" + [r, g, b].map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, "0")).join("");
}

function mix(a, b, t) {
    const x = parseHex(a);
    const y = parseHex(b);
    return hex(x.map((v, i) => v * (1 - t) + y[i] * t));
}

function hsl(hue, saturation, lightness) {
    const h = (((hue % 360) + 360) % 360) / 360;
    const q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const p = 2 * lightness - q;
    const channel = (t) => {
        t = ((t % 1) + 1) % 1;
        if (t < 1 / 6) return p + (q - p) * 6 * t;
        if (t < 1 / 2) return q;
        if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
        return p;
    };
    return hex([channel(h + 1 / 3), channel(h), channel(h - 1 / 3)]);
}

// Hues of the six chromatic ANSI colours (red, green, yellow, blue, magenta, cyan) before a theme's shift.
const HUES = [356, 112, 42, 216, 302, 186];

// An own palette: the six chromatic colours at one saturation and lightness around the colour wheel (turned by
// `shift` degrees), their bright forms a little lighter; the greys are mixed from background and foreground. Light
// themes keep Quorvane Light's convention: ANSI black is the pale grey and white the dark one.
function ownPalette(kind, seed) {
    const { background, foreground, saturation, lightness, shift = 0, selection = "translucent" } = seed;
    const dark = kind === "dark";
    const palette = {};
    HUES.forEach((hue, i) => {
        const name = ANSI[i + 1];
        palette[name] = hsl(hue + shift, saturation, lightness);
        palette[BRIGHT[i + 1]] = hsl(hue + shift, Math.min(1, saturation + 0.05), lightness + 0.07);
    });
    palette.black = mix(background, foreground, dark ? 0.12 : 0.05);
    palette.white = mix(background, foreground, dark ? 0.85 : 0.92);
    palette.brightBlack = mix(background, foreground, dark ? 0.42 : 0.5);
    palette.brightWhite = dark ? mix(foreground, "#ffffff", 0.5) : mix(foreground, background, 0.12);
    palette.background = background;
    palette.foreground = foreground;
    palette.cursor = foreground;
    palette.selectionBackground =
        selection === "opaque" ? mix(background, palette.blue, dark ? 0.35 : 0.22) : palette.blue + (dark ? "4d" : "33");
    return palette;
}

// ---- writing -----------------------------------------------------------------------------------------------------

function documentText(theme) {
    const colours = theme.palette ?? ownPalette(theme.type, theme.seed);
    const palette = { ...colours, ...(theme.keep ?? {}) };
    for (const key of KEYS) {
        if (!/^#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/.test(palette[key] ?? "")) {
            throw new Error(`${theme.file}: ${key} is ${JSON.stringify(palette[key])}, not a #rrggbb[aa] colour`);
        }
    }
    const order = theme.layout === "terminal-first" ? [...TERMINAL, ...ANSI, ...BRIGHT] : KEYS;
    const quote = (key) => {
        const value = theme.keep && key in theme.keep ? theme.keep[key] : palette[key];
        return JSON.stringify(theme.upperCase ? value.toUpperCase() : value);
    };
    const lines = order.map((key, i) => `        "${key}": ${quote(key)}${i + 1 < order.length ? "," : ""}`);
    if (theme.layout === "blank-lines") {
        lines.splice(ANSI.length + BRIGHT.length, 0, "");
        lines.splice(ANSI.length, 0, "");
    }
    return [
        "{",
        `    "name": ${JSON.stringify(theme.name)},`,
        `    "type": "${theme.type}",`,
        '    "colors": {',
        ...lines,
        "    }",
        "}",
        "",
    ].join("\n");
}

function expectedFiles() {
    const files = new Map();
    for (const theme of themes) {
        if (files.has(theme.file)) throw new Error(`${theme.file} is listed twice`);
        if (!theme.palette === !theme.seed) throw new Error(`${theme.file}: give either a palette or a seed`);
        if (theme.palette && !theme.source && theme.layout !== "blank-lines") {
            throw new Error(`${theme.file}: a published palette needs its source and licence`);
        }
        files.set(theme.file, documentText(theme));
    }
    return files;
}

function main(args) {
    const files = expectedFiles();
    if (args[0] === "--check") {
        const dir = args[1];
        const problems = [];
        const present = new Set(readdirSync(dir).filter((name) => name.endsWith(".json")));
        for (const [name, text] of files) {
            if (!present.has(name)) problems.push(`${name} is missing`);
            else if (readFileSync(join(dir, name), "utf8") !== text) problems.push(`${name} differs`);
            present.delete(name);
        }
        for (const name of present) problems.push(`${name} is not in the table`);
        if (problems.length > 0) {
            console.error(`themes in ${dir} do not match theme_table.mjs (run node tools/assets/write_themes.mjs):`);
            for (const problem of problems) console.error(`  ${problem}`);
            process.exit(1);
        }
        console.log(`${files.size} theme files match`);
        return;
    }
    const out = args[0] === "--out" ? args[1] : join(here, "..", "..", "assets", "themes");
    mkdirSync(out, { recursive: true });
    for (const [name, text] of files) writeFileSync(join(out, name), text);
    console.log(`wrote ${files.size} theme files to ${out}`);
}

main(process.argv.slice(2));
