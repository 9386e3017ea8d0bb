// Counts the pairs of top-level folders of ui/src that import each other
// (a imports b and b imports a), and lists them.
//   node tools/folder_cycles.mjs [ui/src]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

const root = resolve(process.argv[2] ?? 'ui/src');
const edges = new Set();
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p);
    else if (/\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name)) {
      const from = relative(root, p).split(sep)[0];
      for (const m of readFileSync(p, 'utf8').matchAll(/(?:import|export)[^'"]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)/g)) {
        const target = relative(root, resolve(dirname(p), m[1] ?? m[2])).split(sep)[0];
        if (target && target !== from && !target.startsWith('..')) edges.add(`${from}>${target}`);
      }
    }
  }
};
walk(root);
const pairs = [...edges].map((e) => e.split('>')).filter(([a, b]) => a < b && edges.has(`${b}>${a}`)).map(([a, b]) => `${a} <-> ${b}`);
console.log(pairs.sort().join('\n'));
console.log(`${pairs.length} folder pairs import each other`);
