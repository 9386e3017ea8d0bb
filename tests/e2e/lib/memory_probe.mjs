// Page scripts that watch objects of the page for collection: the end-to-end
// test of closed tabs and the memory bench share them.

// Registers the active pane's document tree, one of its top-level blocks (the
// middle one) and its editor element under the label given as the script's
// first argument; false when the pane has none. A block is watched apart from
// the tree: the records of what each block was read from hold the blocks
// themselves, so a block can outlive the tree that held it.
export const WATCH_ACTIVE_PANE = `
  const probe = (window.__memoryProbe ??= { gone: new Set(), watched: new Set(),
    registry: new FinalizationRegistry((k) => window.__memoryProbe.gone.add(k)) });
  const el = document.querySelector('.tab-pane.active .ProseMirror');
  const doc = el && el.pmViewDesc && el.pmViewDesc.node;
  if (!el || !doc || doc.childCount === 0) return false;
  const watched = [['element', el], ['document', doc], ['block', doc.child(doc.childCount >> 1)]];
  for (const [what, o] of watched) {
    probe.watched.add(arguments[0] + ' ' + what);
    probe.registry.register(o, arguments[0] + ' ' + what);
  }
  return true;`;

// An asynchronous script that allocates garbage (kept for a while, so that it
// reaches the old generation and the engine collects the whole heap) until
// every watched object was collected or `rounds` rounds went by; it answers
// the labels still alive.
export const collectWatched = (rounds) => `return (async () => {
  const probe = window.__memoryProbe;
  if (!probe) return [];
  const alive = () => [...probe.watched].filter((k) => !probe.gone.has(k));
  let kept = [];
  for (let round = 0; round < ${rounds} && alive().length > 0; round++) {
    for (let i = 0; i < 1000; i++) kept.push(new Array(512).fill(round + i));
    if (round % 32 === 31) kept = [];
    await new Promise((r) => setTimeout(r, 0));
  }
  kept = null;
  return alive();
})();`;
