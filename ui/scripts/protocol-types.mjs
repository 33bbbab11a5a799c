#!/usr/bin/env node
// Writes the page's side of the protocol from the core's description
// (src/protocol/protocol.json): the shapes, the settings' defaults, the
// command and event tables as types, and one typed function per command.
//   node scripts/protocol-types.mjs          write src/api/protocol.ts and src/api/commands.ts
//   node scripts/protocol-types.mjs --check  fail when those files differ from what it would write
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { format, resolveConfig } from "prettier";

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const descriptionPath = join(uiDir, "..", "src", "protocol", "protocol.json");
const outputs = {
  protocol: join(uiDir, "src", "api", "protocol.ts"),
  commands: join(uiDir, "src", "api", "commands.ts"),
};

const HEADER = `// Written by scripts/protocol-types.mjs from src/protocol/protocol.json;
// change that file and run \`npm run protocol\`, never this one.
`;

const PRIMITIVES = {
  string: "string",
  integer: "number",
  number: "number",
  boolean: "boolean",
  null: "null",
  unknown: "unknown",
};

// One type expression of the description as TypeScript.
function tsType(expression, names) {
  return expression
    .split("|")
    .map((part) => part.trim())
    .map((part) => {
      if (part.startsWith("'") && part.endsWith("'")) return JSON.stringify(part.slice(1, -1));
      const array = part.endsWith("[]");
      const base = array ? part.slice(0, -2) : part;
      const known = PRIMITIVES[base] ?? (names.has(base) ? base : null);
      if (known === null) throw new Error(`unknown type "${base}" in "${expression}"`);
      return array ? `${known}[]` : known;
    })
    .join(" | ");
}

// A field or argument name, and whether it may be left out.
function splitName(name) {
  return name.endsWith("?") ? { name: name.slice(0, -1), optional: true } : { name, optional: false };
}

function fieldsOf(fields, names, nullableOptionals) {
  return Object.entries(fields).map(([rawName, expression]) => {
    const { name, optional } = splitName(rawName);
    const type = tsType(expression, names);
    return `${name}${optional ? "?" : ""}: ${optional && nullableOptionals ? `${type} | null` : type};`;
  });
}

const camel = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());

// Besides the named types: the statuses and the setting keys, which come
// from their own lists.
function typeNames(description) {
  return new Set([...Object.keys(description.types), "MeetingStatus"]);
}

function protocolFile(description) {
  const names = typeNames(description);
  const lines = [HEADER];
  for (const [name, definition] of Object.entries(description.types)) {
    if (name === "SettingKey") continue;
    if (typeof definition === "string") {
      lines.push(`export type ${name} = ${tsType(definition, names)};`, "");
    } else {
      lines.push(`export interface ${name} {`, ...fieldsOf(definition, names, false).map((f) => `  ${f}`), "}", "");
    }
  }

  lines.push(`export const MEETING_STATUSES = ${JSON.stringify(description.meetingStatuses)} as const;`, "");
  lines.push(`export type MeetingStatus = (typeof MEETING_STATUSES)[number];`, "");
  lines.push(`// The model each summary provider uses when none is chosen.`);
  lines.push(`export const AI_DEFAULT_MODELS = ${JSON.stringify(description.aiDefaultModels)} as const;`, "");
  lines.push(`export const WHISPER_DEFAULT_MODEL = ${JSON.stringify(description.whisperDefaultModel)};`, "");

  lines.push(`// What the core assumes for each setting it does not hold (null: nothing).`);
  lines.push(`export const SETTING_DEFAULTS = {`);
  for (const [key, setting] of Object.entries(description.settings)) {
    lines.push(`  ${key}: ${JSON.stringify(setting.default)},`);
  }
  lines.push(`} as const;`, "");
  lines.push(`export type SettingKey = keyof typeof SETTING_DEFAULTS;`, "");
  lines.push(`export const SETTING_KEYS = Object.keys(SETTING_DEFAULTS) as SettingKey[];`, "");

  lines.push(`export interface CommandArgs {`);
  for (const [command, { args }] of Object.entries(description.commands)) {
    const fields = fieldsOf(args, names, true);
    lines.push(fields.length === 0 ? `  ${command}: undefined;` : `  ${command}: { ${fields.join(" ")} };`);
  }
  lines.push(`}`, "");
  lines.push(`export interface CommandResults {`);
  for (const [command, { result }] of Object.entries(description.commands)) {
    lines.push(`  ${command}: ${tsType(result, names)};`);
  }
  lines.push(`}`, "");
  lines.push(`export type CommandName = keyof CommandArgs;`, "");

  lines.push(`export interface EventPayloads {`);
  for (const [event, payload] of Object.entries(description.events)) {
    lines.push(`  ${JSON.stringify(event)}: ${tsType(payload, names)};`);
  }
  lines.push(`}`, "");
  lines.push(`export type EventName = keyof EventPayloads;`, "");
  return lines.join("\n");
}

// One function a command: its required arguments in order, then the
// optional ones.
function commandsFile(description) {
  const names = typeNames(description);
  const lines = [HEADER, `import { call } from "./call";`];
  const used = new Set();
  const body = [];
  for (const [command, { args }] of Object.entries(description.commands)) {
    const params = Object.entries(args)
      .map(([rawName, expression]) => ({ ...splitName(rawName), type: tsType(expression, names) }))
      .sort((a, b) => Number(a.optional) - Number(b.optional));
    for (const { type } of params) for (const name of type.split(/[^A-Za-z]+/)) if (names.has(name)) used.add(name);
    const signature = params.map((p) => (p.optional ? `${p.name}?: ${p.type} | null` : `${p.name}: ${p.type}`));
    const passed = params.length === 0 ? "" : `, { ${params.map((p) => p.name).join(", ")} }`;
    body.push(`export const ${camel(command)} = (${signature.join(", ")}) => call("${command}"${passed});`);
  }
  if (used.size > 0) lines.push(`import type { ${[...used].sort().join(", ")} } from "./protocol";`);
  lines.push("", ...body, "");
  return lines.join("\n");
}

// Laid out as the page's formatter lays it out, so that its check and this
// script's own agree.
async function formatted(path, source) {
  const options = await resolveConfig(path);
  return format(source, { ...options, filepath: path });
}

const description = JSON.parse(readFileSync(descriptionPath, "utf8"));
const written = {
  protocol: await formatted(outputs.protocol, protocolFile(description)),
  commands: await formatted(outputs.commands, commandsFile(description)),
};

if (process.argv.includes("--check")) {
  const stale = Object.entries(outputs).filter(([part, path]) => {
    try {
      return readFileSync(path, "utf8") !== written[part];
    } catch {
      return true;
    }
  });
  if (stale.length > 0) {
    const files = stale.map(([, path]) => relative(uiDir, path)).join(", ");
    console.error(`${files} differ from src/protocol/protocol.json: run \`npm run protocol\` in ui/`);
    process.exit(1);
  }
} else {
  for (const [part, path] of Object.entries(outputs)) writeFileSync(path, written[part]);
}
