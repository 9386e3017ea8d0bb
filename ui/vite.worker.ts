// How the parse worker is built, shared by every Vite build of the interface.
import type { Plugin, UserConfig } from 'vite';

// There is no `document` in a worker: the entity decoder takes its plain
// form there, not the one that decodes through a DOM element.
const entityDecoderWithoutDom: Plugin = {
  name: 'worker-entity-decoder',
  enforce: 'pre',
  async resolveId(source, importer, options) {
    if (source !== 'decode-named-character-reference') return null;
    const found = await this.resolve(source, importer, { ...options, skipSelf: true });
    return found ? { ...found, id: found.id.replace(/index\.dom\.js$/, 'index.js') } : null;
  },
};

/** The parse worker is a module worker, like the page's own scripts. */
export const workerOptions: UserConfig['worker'] = {
  format: 'es',
  plugins: () => [entityDecoderWithoutDom],
};
