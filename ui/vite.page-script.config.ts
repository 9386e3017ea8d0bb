// Builds the page global's script (src/bridge/pageScript.ts) into one classic
// script, dist/bridge/page-global.js, which the host compiles in with the
// other files and runs at document start. It runs after the main build, into
// the same output folder.
import { defineConfig } from 'vite';

export const PAGE_SCRIPT_FILE = 'bridge/page-global.js';

export default defineConfig({
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: false,
    target: 'es2022',
    minify: false,
    lib: {
      entry: 'src/bridge/pageScript.ts',
      formats: ['iife'],
      name: 'vantorelPageGlobal',
      fileName: () => PAGE_SCRIPT_FILE,
    },
    // The script runs as one strict function.
    rollupOptions: { output: { intro: "'use strict';" } },
  },
});
