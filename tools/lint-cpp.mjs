// Lints our C++ with Debian's clang tools and the repository's own
// configuration (.clang-format, .clang-tidy).
//   node tools/lint-cpp.mjs format          every C++ file laid out as clang-format lays it
//   node tools/lint-cpp.mjs tidy BUILD_DIR  clang-tidy clean on the program's sources
//   node tools/lint-cpp.mjs fix-format      rewrites the files clang-format would change
// clang-tidy takes seconds per file, so a file found clean is remembered
// under ~/.cache/corvane/clang-tidy (or $CORVANE_CLANG_TIDY_CACHE) by the
// hash of what the compiler sees (the file after preprocessing, comments
// kept for NOLINT), the command line, the tool and the configuration: a run
// repeats only what changed.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, homedir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const CLANG_FORMAT = "clang-format-16";
const CLANG_TIDY = "clang-tidy-16";
// The program's own sources; tests and benchmarks are checked by the
// compiler's warnings alone, which keeps the run short.
const TIDIED = /^(src|apps)\//;
// clang 16 reads the standard library of g++ 12: it needs C++23 spelled the
// old way, and the concepts level that libstdc++ asks of it before it
// declares std::expected (clang implements it, but says an older value).
// g++'s -Wconversion leaves changes of sign alone in C++ and clang's does
// not; the compiler that builds the program sets that rule.
const TIDY_ARGS = [
  "--quiet",
  "--extra-arg=-std=c++2b",
  "--extra-arg=-D__cpp_concepts=202002L",
  "--extra-arg=-Wno-macro-redefined",
  "--extra-arg=-Wno-unknown-warning-option",
  "--extra-arg=-Wno-sign-conversion",
];

function ourCppFiles() {
  const listed = execFileSync("git", ["ls-files", "-z", "--", "*.cpp", "*.h"], { cwd: ROOT, encoding: "utf8" });
  return listed.split("\0").filter((file) => file && !file.startsWith("third_party/"));
}

function checkFormat(fix) {
  const files = ourCppFiles();
  const args = fix ? ["-i", ...files] : ["--dry-run", "--Werror", ...files];
  try {
    execFileSync(CLANG_FORMAT, args, { cwd: ROOT, stdio: "inherit" });
  } catch {
    console.error(`\nSome files are not laid out as .clang-format says: run "node tools/lint-cpp.mjs fix-format".`);
    return 1;
  }
  console.log(`${files.length} files laid out as .clang-format says`);
  return 0;
}

// The compile command (shell-quoted, as CMake writes it) with the output
// swapped for stdout and the compilation for preprocessing that keeps
// comments.
function preprocessCommand(entry) {
  return `${entry.command.replace(/ -o \S+/, "").replace(/ -c /, " ")} -E -C -o -`;
}

function run(command, args, cwd) {
  return new Promise((done) => {
    const child = spawn(command, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });
    const chunks = [];
    child.stdout.on("data", (chunk) => chunks.push(chunk));
    child.stderr.on("data", (chunk) => chunks.push(chunk));
    child.on("close", (code) => done({ code, output: Buffer.concat(chunks) }));
  });
}

async function tidyKey(entry, stamp) {
  const preprocessed = await run("sh", ["-c", preprocessCommand(entry)], entry.directory);
  if (preprocessed.code !== 0) return null;
  // Paths inside the checkout are hashed relative to it, so that another
  // clone of the same sources finds the same results.
  const relativePaths = (text) => text.replaceAll(ROOT, "<root>");
  return createHash("sha256")
    .update(stamp)
    .update(relativePaths(entry.command))
    .update(relativePaths(preprocessed.output.toString()))
    .digest("hex");
}

async function tidyOne(entry, buildDir, stamp, cacheDir) {
  const key = await tidyKey(entry, stamp);
  if (key && existsSync(join(cacheDir, key))) return { clean: true, cached: true };
  const result = await run(CLANG_TIDY, [...TIDY_ARGS, "-p", buildDir, entry.file], ROOT);
  const clean = result.code === 0 && !/(warning|error):/.test(result.output.toString());
  if (clean && key) writeFileSync(join(cacheDir, key), "");
  return { clean, cached: false, output: result.output.toString() };
}

async function checkTidy(buildDir) {
  const database = JSON.parse(readFileSync(join(buildDir, "compile_commands.json"), "utf8"));
  const entries = database.filter((entry) => TIDIED.test(relative(ROOT, resolve(entry.directory, entry.file))));
  const stamp = execFileSync(CLANG_TIDY, ["--version"], { encoding: "utf8" }) + readFileSync(join(ROOT, ".clang-tidy"));
  const cacheDir =
    process.env.CORVANE_CLANG_TIDY_CACHE ??
    join(process.env.XDG_CACHE_HOME ?? join(homedir(), ".cache"), "corvane", "clang-tidy");
  mkdirSync(cacheDir, { recursive: true });

  const failures = [];
  let cached = 0;
  let next = 0;
  const worker = async () => {
    while (next < entries.length) {
      const entry = entries[next++];
      const outcome = await tidyOne(entry, buildDir, stamp, cacheDir);
      if (outcome.cached) cached++;
      if (!outcome.clean) {
        failures.push(entry.file);
        process.stderr.write(outcome.output);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, cpus().length) }, worker));
  console.log(`clang-tidy: ${entries.length} files, ${cached} unchanged since a clean run, ${failures.length} with findings`);
  return failures.length === 0 ? 0 : 1;
}

const [mode, buildDir] = process.argv.slice(2);
if (mode === "format" || mode === "fix-format") process.exitCode = checkFormat(mode === "fix-format");
else if (mode === "tidy" && buildDir) process.exitCode = await checkTidy(resolve(buildDir));
else {
  console.error("usage: node tools/lint-cpp.mjs format | fix-format | tidy BUILD_DIR");
  process.exitCode = 2;
}
