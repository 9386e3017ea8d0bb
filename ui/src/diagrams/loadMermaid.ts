// The diagram library, loaded on first need and shared by the editor's
// diagram blocks and the export. A failed load is forgotten, so that the next
// need tries again.

export type Mermaid = typeof import('mermaid').default;

let loaded: Promise<Mermaid> | null = null;

export function loadMermaid(): Promise<Mermaid> {
  if (!loaded) {
    loaded = import('mermaid')
      .then((m) => m.default)
      .catch((e: unknown) => {
        loaded = null;
        throw e;
      });
  }
  return loaded;
}
