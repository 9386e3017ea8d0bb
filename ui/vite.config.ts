import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
  // The parse worker is a module worker, like the page's own scripts.
  worker: {
    format: 'es',
    plugins: () => [
      {
        // There is no `document` in a worker: the entity decoder takes its
        // plain form there, not the one that decodes through a DOM element.
        name: 'worker-entity-decoder',
        enforce: 'pre',
        async resolveId(source, importer, options) {
          if (source !== 'decode-named-character-reference') return null;
          const found = await this.resolve(source, importer, { ...options, skipSelf: true });
          return found ? { ...found, id: found.id.replace(/index\.dom\.js$/, 'index.js') } : null;
        },
      },
    ],
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
