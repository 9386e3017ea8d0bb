// Changes to the code of installed packages, made as the interface is built.
// Each one keeps what the package does and only makes it cheaper; each names
// the exact text it replaces, and the build fails when that text is not
// found once in the package, so that an upgrade cannot drop a change
// unnoticed (it must then be looked at again, or removed).
import type { Plugin } from 'vite';

export interface DependencyPatch {
  /** The end of the module's path, with forward slashes. */
  module: string;
  /** Why the package's code is changed. */
  why: string;
  find: string;
  replace: string;
}

/** The schema types of a node are looked up in a list made once per reader or writer, not once per node. */
function typeListOnce(spec: 'parseMarkdown' | 'toMarkdown'): Pick<DependencyPatch, 'find' | 'replace'> {
  return {
    find: `		this.#matchTarget = (node) => {
			const result = Object.values({
				...this.schema.nodes,
				...this.schema.marks
			}).find((x) => {
				return x.spec.${spec}.match(node);`,
    replace: `		let targets = null;
		this.#matchTarget = (node) => {
			targets ??= Object.values({
				...this.schema.nodes,
				...this.schema.marks
			});
			const result = targets.find((x) => {
				return x.spec.${spec}.match(node);`,
  };
}

export const DEPENDENCY_PATCHES: DependencyPatch[] = [
  {
    module: 'node_modules/@lezer/markdown/dist/index.js',
    why:
      'After a key the Markdown parser takes the unchanged blocks before the edit over from the old tree. It may take a whole ' +
      'subtree of blocks only if it is at most a quarter of what comes before it (so the tree stays balanced), but it measures ' +
      'that once, where taking over starts: the document\'s start after most keys. So every block before the edit was taken ' +
      'one by one and the document\'s tree rebuilt over all of them (1,500 blocks for a key in the middle of a 1 MB ' +
      'document). Measured at the block it is looking at, the same quarter rule takes the larger and larger subtrees the ' +
      'old tree has (some 200 pieces); the tree is the same.',
    find: 'cur.to - cur.from > maxAnonSize ||',
    replace: 'cur.to - cur.from > maxAnonSize + ((cur.from - off - start) >> 2) ||',
  },
  {
    module: 'node_modules/@milkdown/transformer/lib/index.js',
    why:
      'The Markdown reader looks up the schema type of every node of the syntax tree by copying all node and mark types into a new ' +
      'object and a new list first: for a long document that is most of the time it takes to make the document, and garbage. ' +
      'The list is the same for every node of one read, so it is made once per read.',
    ...typeListOnce('parseMarkdown'),
  },
  {
    module: 'node_modules/@milkdown/transformer/lib/index.js',
    why: 'The Markdown writer looks up the type of every node it writes the same way as the reader (above).',
    ...typeListOnce('toMarkdown'),
  },
];

const modulePath = (id: string) => id.split('?')[0].replace(/\\/g, '/');

/** The module's code with the patches for it applied; throws when a patch's text is not there exactly once. */
export function patchModule(id: string, code: string, patches: DependencyPatch[] = DEPENDENCY_PATCHES): string | null {
  const mine = patches.filter((p) => modulePath(id).endsWith(p.module));
  if (mine.length === 0) return null;
  let out = code;
  for (const p of mine) {
    const at = out.indexOf(p.find);
    if (at < 0 || out.indexOf(p.find, at + 1) >= 0) {
      throw new Error(`${p.module}: the code to change was ${at < 0 ? 'not found' : 'found more than once'}; the package changed. (${p.why})`);
    }
    out = out.slice(0, at) + p.replace + out.slice(at + p.find.length);
  }
  return out;
}

/**
 * Applies the patches as the page's modules are built. At the end of the
 * build each must have been applied: a patch whose module was never seen
 * (moved in the package) fails the build too.
 */
export function dependencyPatches(patches: DependencyPatch[] = DEPENDENCY_PATCHES): Plugin {
  const applied = new Set<DependencyPatch>();
  let building = false;
  return {
    name: 'dependency-patches',
    // Also in the unit tests, for the packages they take through the
    // transforms (`test.server.deps.inline`); the check at the end is the build's.
    enforce: 'pre',
    configResolved(config) {
      building = config.command === 'build';
    },
    transform(code, id) {
      const out = patchModule(id, code, patches);
      if (out === null) return null;
      for (const p of patches) if (modulePath(id).endsWith(p.module)) applied.add(p);
      return { code: out, map: null };
    },
    buildEnd(error) {
      if (error || !building) return;
      const missed = patches.filter((p) => !applied.has(p));
      if (missed.length > 0) this.error(`the modules of these patches were not built: ${missed.map((p) => p.module).join(', ')}`);
    },
  };
}
