// Counts the pairs of top-level folders of ui/src that import each other
// (a imports b and b imports a), and lists them. Tests and benchmarks are
// left out: they are not part of the page's module graph.
//   node tools/folder_cycles.mjs [ui/src]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const IMPORT = /(?:import|export)[^'"]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)|new URL\(\s*['"](\.[^'"]+)['"]/g;

/** The imports between top-level folders, as "from>to" → the files that make them. */
export function folderEdges(srcRoot) {
  const root = resolve(srcRoot);
  const edges = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else if (/\.(ts|tsx)$/.test(name) && !/\.(test|bench)\.tsx?$/.test(name)) {
        const from = relative(root, p).split(sep)[0];
        for (const m of readFileSync(p, 'utf8').matchAll(IMPORT)) {
          const to = relative(root, resolve(dirname(p), m[1] ?? m[2] ?? m[3])).split(sep)[0];
          if (!to || to === from || to.startsWith('..') || !statSync(join(root, to), { throwIfNoEntry: false })?.isDirectory()) continue;
          const key = `${from}>${to}`;
          if (!edges.has(key)) edges.set(key, []);
          edges.get(key).push(relative(root, p));
        }
      }
    }
  };
  walk(root);
  return edges;
}

/** The pairs of folders that import each other, as "a <-> b" sorted. */
export function folderCycles(srcRoot) {
  const edges = folderEdges(srcRoot);
  return [...edges.keys()]
    .map((e) => e.split('>'))
    .filter(([a, b]) => a < b && edges.has(`${b}>${a}`))
    .map(([a, b]) => `${a} <-> ${b}`)
    .sort();
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const srcRoot = process.argv[2] ?? 'ui/src';
  const edges = folderEdges(srcRoot);
  const pairs = folderCycles(srcRoot);
  for (const pair of pairs) {
    const [a, b] = pair.split(' <-> ');
    console.log(pair);
    for (const f of [...new Set(edges.get(`${a}>${b}`))]) console.log(`  ${f} -> ${b}`);
    for (const f of [...new Set(edges.get(`${b}>${a}`))]) console.log(`  ${f} -> ${a}`);
  }
  console.log(`${pairs.length} folder pairs import each other`);
}
